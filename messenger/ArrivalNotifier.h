// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "messenger/MessageText.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

namespace widgets {
class DesktopNotification;
}

namespace messenger {

// The longest message text a notification shows, in characters; a longer one ends in "…".
inline constexpr qsizetype kNoticeTextLength = 200;
// The longest host name a notification shows, in characters: the peer chooses it.
inline constexpr qsizetype kNoticeHostLength = 64;

// What a notification shows of an arrival's values, which come from the peer: controls, direction
// and invisible characters as the history's placeholders, and bounded.
//
// "10.0.0.7 (PC7)", or "3 new messages, the last from 10.0.0.7 (PC7)" for the third arrival of a
// burst. The host name is cut to kNoticeHostLength.
QString arrivalSummary(const Arrival& arrival, int count);
// The first line of the arrival's text, cut to kNoticeTextLength characters (never inside a
// character).
QString arrivalBody(const Arrival& arrival);

// Tells the desktop of arrivals while the window is not the active one: the first arrival shows a
// notification, the next ones of a burst replace it with their count. Activating the notification
// brings the window to the front; the window becoming active takes the notification away and ends
// the burst.
class ArrivalNotifier : public QObject {
    Q_OBJECT
public:
    // notification may be null: then nothing is shown.
    ArrivalNotifier(QWidget& window, std::shared_ptr<widgets::DesktopNotification> notification,
                    QObject* parent = nullptr);
    ~ArrivalNotifier() override;

    // The values the inbox gives with the message's history line.
    void messageArrived(const messenger::Arrival& arrival);

    // Arrivals the shown notification counts; 0 when none is shown.
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bringWindowToFront();

    QPointer<QWidget> m_window;
    std::shared_ptr<widgets::DesktopNotification> m_notification;
    int m_count = 0;
};

} // namespace messenger
