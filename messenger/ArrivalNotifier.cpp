// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/ArrivalNotifier.h"

#include "messenger/MessageText.h"
#include "platform/widgets/DesktopNotification.h"

#include <QEvent>
#include <QWidget>

namespace messenger {

namespace {

const QChar kEllipsis(0x2026);
// What is read of a line: room for the longest header and more text than is shown.
constexpr qsizetype kReadLength = 4096;

// At most `length` characters of text, the last of them "…" when it was longer; a surrogate pair
// is never split.
QString bounded(const QString& text, qsizetype length) {
    if (text.size() <= length)
        return text;
    qsizetype keep = length - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + kEllipsis;
}

// Empty (the sender could not tell its address) or four groups of one to three digits.
bool isHeaderAddress(QStringView text) {
    if (text.isEmpty())
        return true;
    const auto groups = text.split(QLatin1Char('.'));
    if (groups.size() != 4)
        return false;
    for (QStringView group : groups) {
        if (group.isEmpty() || group.size() > 3)
            return false;
        for (QChar c : group) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
    }
    return true;
}

} // namespace

Arrival arrivalOf(const QString& shownText) {
    // The history's placeholders once more: the text is shown outside the history too, whatever
    // gave it. Text that already has them stays as it is.
    // Only the start of a line can reach the notification: a long one is not copied whole.
    const QStringView start = QStringView(shownText).left(kReadLength);
    const qsizetype lineEnd = start.indexOf(QLatin1Char('\n'));
    const QString line = visibleText((lineEnd < 0 ? start : start.left(lineEnd)).toString());
    Arrival arrival;
    QString rest = line;
    bool flagged = false;
    if (line.startsWith(QLatin1Char('['))) {
        const qsizetype close = line.indexOf(QStringLiteral("] "));
        if (close > 0) {
            arrival.address = line.mid(1, close - 1);
            rest = line.mid(close + 2);
            flagged = true;
        }
    }
    const qsizetype backslash = rest.indexOf(QLatin1Char('\\'));
    // A line without the flag begins with its true sender's address.
    if (!flagged && backslash >= 0)
        arrival.address = rest.left(backslash);
    const qsizetype end = backslash < 0 ? -1 : rest.indexOf(QLatin1Char('>'), backslash + 1);
    if (end >= 0 && isHeaderAddress(QStringView(rest).left(backslash))) {
        arrival.hostName = rest.mid(backslash + 1, end - backslash - 1);
        arrival.text = rest.mid(end + 1);
    } else {
        arrival.text = rest;
    }
    return arrival;
}

QString arrivalSummary(const Arrival& arrival, int count) {
    QString from = arrival.address;
    if (!arrival.hostName.isEmpty())
        from += QStringLiteral(" (") + bounded(arrival.hostName, kNoticeHostLength) + QLatin1Char(')');
    if (count <= 1)
        return from;
    return QStringLiteral("%1 new messages, the last from %2").arg(count).arg(from);
}

QString arrivalBody(const Arrival& arrival) {
    return bounded(arrival.text, kNoticeTextLength);
}

ArrivalNotifier::ArrivalNotifier(QWidget& window, std::shared_ptr<widgets::DesktopNotification> notification,
                                 QObject* parent)
    : QObject(parent)
    , m_window(&window)
    , m_notification(std::move(notification)) {
    if (!m_notification)
        return;
    window.installEventFilter(this);
    connect(m_notification.get(), &widgets::DesktopNotification::activated, this, &ArrivalNotifier::bringWindowToFront);
    connect(m_notification.get(), &widgets::DesktopNotification::closed, this, [this] { m_count = 0; });
}

ArrivalNotifier::~ArrivalNotifier() {
    if (m_notification)
        m_notification->withdraw();
}

void ArrivalNotifier::messageArrived(const QString& shownText) {
    if (!m_notification || !m_window || m_window->isActiveWindow())
        return;
    ++m_count;
    const Arrival arrival = arrivalOf(shownText);
    m_notification->show(arrivalSummary(arrival, m_count), arrivalBody(arrival));
}

bool ArrivalNotifier::eventFilter(QObject* watched, QEvent* event) {
    // What the notification told is now on the screen.
    if (watched == m_window && event->type() == QEvent::ActivationChange && m_window->isActiveWindow() && m_count > 0) {
        m_count = 0;
        m_notification->withdraw();
    }
    return QObject::eventFilter(watched, event);
}

void ArrivalNotifier::bringWindowToFront() {
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace messenger
