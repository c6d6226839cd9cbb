// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

// How long the window could not answer: the longest gap between the ticks of a timer on the main
// thread, from start() to stop(). A tick may also sample something else (threads, descriptors).
class WindowPauses {
public:
    explicit WindowPauses(std::function<void()> onTick = {})
        : m_onTick(std::move(onTick)) {
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart());
            if (m_onTick)
                m_onTick();
        });
    }

    void start(int intervalMs = 10) {
        m_sinceTick.start();
        m_tick.start(intervalMs);
    }
    void stop() { m_tick.stop(); }

    qint64 longestMs() const { return m_longest; }

private:
    std::function<void()> m_onTick;
    QElapsedTimer m_sinceTick;
    QTimer m_tick;
    qint64 m_longest = 0;
};
