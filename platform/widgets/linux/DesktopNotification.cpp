// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop notification service on the session bus.
#include "platform/widgets/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace widgets {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A service that has not answered by then is taken as missing; the next show tries again.
constexpr int kCallTimeoutMs = 5000;

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

QString notificationText(const QString& text, bool markupInterpreted) {
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            safe += QStringView(text).mid(i, 2);
            ++i;
        } else if (c.isSurrogate() || c.isNull()) {
            // A bus string is UTF-8 up to its first zero byte.
            safe += QChar::ReplacementCharacter;
        } else if (markupInterpreted && c == QLatin1Char('&')) {
            safe += QStringLiteral("&amp;");
        } else if (markupInterpreted && c == QLatin1Char('<')) {
            safe += QStringLiteral("&lt;");
        } else if (markupInterpreted && c == QLatin1Char('>')) {
            safe += QStringLiteral("&gt;");
        } else if (markupInterpreted && c == QLatin1Char('"')) {
            safe += QStringLiteral("&quot;");
        } else if (markupInterpreted && c == QLatin1Char('\'')) {
            safe += QStringLiteral("&apos;");
        } else {
            safe += c;
        }
    }
    return safe;
}

struct DesktopNotification::Bus {
    QDBusConnection connection = QDBusConnection::sessionBus();
};

DesktopNotification::DesktopNotification(NotificationSource source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_bus(std::make_unique<Bus>()) {
    // Signals of whichever process owns the service name now or later.
    QDBusConnection& bus = m_bus->connection;
    bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
}

DesktopNotification::~DesktopNotification() {
    QDBusConnection& bus = m_bus->connection;
    bus.disconnect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                   SLOT(onActionInvoked(uint, QString)));
    bus.disconnect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                   SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotification::show(const QString& summary, const QString& body) {
    m_hasNext = true;
    m_withdrawNext = false;
    m_nextSummary = summary;
    m_nextBody = body;
    sendNext();
}

void DesktopNotification::withdraw() {
    m_hasNext = false;
    m_withdrawNext = true;
    sendNext();
}

void DesktopNotification::sendNext() {
    if (m_callPending || !m_bus->connection.isConnected())
        return;
    if (m_hasNext) {
        if (m_markup == Markup::Unknown) {
            askCapabilities();
            return;
        }
        m_hasNext = false;
        notify(m_nextSummary, m_nextBody);
    } else if (m_withdrawNext) {
        m_withdrawNext = false;
        if (m_id == 0)
            return;
        QDBusMessage close = call(QStringLiteral("CloseNotification"));
        close << m_id;
        m_id = 0;
        // Nothing waits for the answer: the notification is gone for us either way.
        m_bus->connection.send(close);
    }
}

void DesktopNotification::askCapabilities() {
    m_callPending = true;
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus->connection.asyncCall(call(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        m_callPending = false;
        const QDBusPendingReply<QStringList> reply = *done;
        if (reply.isError()) {
            // No service: what waited is dropped, and the next show asks again.
            m_hasNext = false;
            emit closed();
            sendNext();
            return;
        }
        m_markup = reply.value().contains(QStringLiteral("body-markup")) ? Markup::Interpreted : Markup::Plain;
        sendNext();
    });
}

void DesktopNotification::notify(const QString& summary, const QString& body) {
    const bool markup = m_markup == Markup::Interpreted;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_source.desktopEntry);
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // The program plays its own arrival sound.
    hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage message = call(QStringLiteral("Notify"));
    message << m_source.appName << m_id
            << m_source.iconName
            // The summary is plain text by the protocol, but some services read markup in it too.
            << notificationText(summary, markup) << notificationText(body, markup)
            << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints << qint32(-1);
    m_callPending = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus->connection.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        finished(reply.isError() ? 0 : reply.value(), !reply.isError());
    });
}

void DesktopNotification::finished(uint id, bool ok) {
    m_callPending = false;
    if (ok && id != 0) {
        m_id = id;
    } else {
        // Refused or gone: what waited is dropped too, and the next show starts anew. A service
        // that restarted may read markup differently, so it is asked again.
        m_id = 0;
        m_hasNext = false;
        m_markup = Markup::Unknown;
        emit closed();
    }
    sendNext();
}

void DesktopNotification::onActionInvoked(uint id, const QString& action) {
    if (id != 0 && id == m_id && action == QLatin1String("default"))
        emit activated();
}

void DesktopNotification::onNotificationClosed(uint id, uint /*reason*/) {
    if (id == 0 || id != m_id)
        return;
    m_id = 0;
    emit closed();
}

} // namespace widgets
