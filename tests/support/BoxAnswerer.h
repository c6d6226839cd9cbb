// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPoint>
#include <QStringList>
#include <QTimer>

// What the user saw in a modal box, taken while it was open.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    Qt::WindowModality modality = Qt::NonModal;
    QPoint centre;

    // "caption|text|icon|buttons", for comparing many boxes at once.
    QString summary() const {
        return QStringList{caption, text, QString::number(icon), buttons.join(QLatin1Char(','))}.join(QLatin1Char('|'));
    }
};

// Watches for modal message boxes while it lives: notes what each shows and answers it with its OK
// button, or its first button when it has no OK.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() {
        connect(&m_poll, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_poll.start(10);
    }

    QList<SeenBox> seen;

    QStringList summaries() const {
        QStringList lines;
        for (const SeenBox& box : seen)
            lines << box.summary();
        return lines;
    }

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box whose buttons are not there yet is still being built: it is answered on the next poll.
        if (!box || !box->isVisible() || box->buttons().isEmpty())
            return;
        SeenBox now;
        now.caption = box->windowTitle();
        now.text = box->text();
        now.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            now.buttons << button->text();
        now.modality = box->windowModality();
        now.centre = box->frameGeometry().center();
        seen << now;
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        (ok ? ok : box->buttons().constFirst())->click();
    }

    QTimer m_poll;
};
