#pragma once

#include <QAbstractScrollArea>
#include <QStringList>
#include <QWidget>

// The controls of a window that a screen reader could only call by their kind: every widget below
// the window whose accessible name is empty, described by class, object name and text path.
// Left out: the parts that Qt builds into its own controls (a view's viewport, scroll bars and
// header; the menu bar's extension button, and whatever Qt names "qt_..."), which Qt names itself;
// plain containers that only hold other widgets; and pop-up windows such as menus.
inline QStringList unnamedControls(const QWidget* window) {
    QStringList unnamed;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        bool qtsOwnPart = widget->objectName().startsWith(QLatin1String("qt_"));
        for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
            qtsOwnPart |= qobject_cast<const QAbstractScrollArea*>(up) != nullptr;
            qtsOwnPart |= up->objectName().startsWith(QLatin1String("qt_"));
        }
        const bool plainContainer = widget->metaObject() == &QWidget::staticMetaObject;
        if (qtsOwnPart || plainContainer || widget->isWindow() || !widget->accessibleName().trimmed().isEmpty())
            continue;
        QString path = QString::fromLatin1(widget->metaObject()->className());
        if (!widget->objectName().isEmpty())
            path += QLatin1Char('#') + widget->objectName();
        if (const QWidget* parent = widget->parentWidget(); parent && parent != window)
            path += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className()) +
                    QStringLiteral(" \"") + parent->accessibleName() + QLatin1Char('"');
        unnamed << path;
    }
    return unnamed;
}
