// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/OpenBoxes.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

// Looks at the application's real message boxes every 5 ms while it runs, for a test that lets
// them open: it keeps the most that were open at once, and hands the box in front to the test at
// each look, saying whether that box has just opened. The test answers the box when it likes.
class BoxWatcher {
public:
    using Look = std::function<void(QMessageBox* box, bool opened)>;

    explicit BoxWatcher(Look look)
        : m_look(std::move(look)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { lookAtBoxes(); });
    }

    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    qsizetype mostOpen() const { return m_mostOpen; }

private:
    void lookAtBoxes() {
        const QList<QMessageBox*> open = openBoxes();
        m_mostOpen = qMax(m_mostOpen, open.size());
        if (open.isEmpty())
            return;
        QMessageBox* box = open.first();
        const bool opened = box != m_current;
        m_current = box;
        m_look(box, opened);
    }

    Look m_look;
    QTimer m_timer;
    QPointer<QMessageBox> m_current; // a new box may take the place of the last in memory
    qsizetype m_mostOpen = 0;
};
