// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/BoxWatcher.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPoint>
#include <QStringList>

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

// Watches the application's message boxes while it lives: notes what each shows and answers it with
// its OK button, or its first button when it has no OK.
class BoxAnswerer {
public:
    BoxAnswerer()
        : m_watcher([this](QMessageBox* box, bool) { answer(box); }) {
        m_watcher.start();
    }

    QList<SeenBox> seen;

    QStringList summaries() const {
        QStringList lines;
        for (const SeenBox& box : seen)
            lines << box.summary();
        return lines;
    }

private:
    void answer(QMessageBox* box) {
        // A box whose buttons are not there yet is still being built: it is answered at the next look.
        if (box->buttons().isEmpty())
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

    BoxWatcher m_watcher;
};
