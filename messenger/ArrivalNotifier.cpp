// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/ArrivalNotifier.h"

#include "messenger/MessageText.h"
#include "platform/widgets/DesktopNotification.h"

#include <QEvent>
#include <QWidget>

namespace messenger {

namespace {

const QChar kEllipsis(0x2026);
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

// A peer's text with the history's placeholders (line breaks among them), cut to `length`
// characters. Only the start of a long text is read: each character shows as one or more, so
// length + 1 of them are enough to tell that it goes on.
QString shown(const QString& text, qsizetype length) {
    QStringView start = QStringView(text).left(length + 2);
    if (start.size() < text.size() && start.back().isHighSurrogate())
        start.chop(1);
    return bounded(visibleText(start.toString()), length);
}

} // namespace

QString arrivalSummary(const Arrival& arrival, int count) {
    QString from = visibleText(arrival.address);
    if (!arrival.hostName.isEmpty())
        from += QStringLiteral(" (") + shown(arrival.hostName, kNoticeHostLength) + QLatin1Char(')');
    if (count <= 1)
        return from;
    return QStringLiteral("%1 new messages, the last from %2").arg(count).arg(from);
}

QString arrivalBody(const Arrival& arrival) {
    return shown(arrival.text, kNoticeTextLength);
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

void ArrivalNotifier::messageArrived(const Arrival& arrival) {
    if (!m_notification || !m_window || m_window->isActiveWindow())
        return;
    ++m_count;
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
