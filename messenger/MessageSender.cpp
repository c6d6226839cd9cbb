// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/MessageSender.h"

#include "messenger/MessageText.h"
#include "platform/core/Error.h"
#include "platform/core/NativeSocket.h"
#include "platform/core/OutgoingConnection.h"
#include "platform/core/SocketError.h"
#include "platform/widgets/ErrorBox.h"

namespace messenger {

MessageSender::MessageSender(quint16 port, QObject* parent)
    : QObject(parent)
    , m_port(port) {}

MessageSender::~MessageSender() {
    close();
}

void MessageSender::send(const QString& host, const QString& text) {
    if (host.isEmpty())
        throw platform::Error(platform::noAddressText());
    auto* connection = new platform::OutgoingConnection(host, m_port, this);
    connection->setWriteDeadline(m_writeDeadline);
    m_connections.append(connection);
    connect(connection, &platform::OutgoingConnection::connected, this, [connection, text] {
        connection->writeAllAndClose(composeMessage(connection->localAddress(), platform::localHostName(), text));
    });
    connect(connection, &platform::OutgoingConnection::failed, this, &widgets::showErrorBoxLater);
    connect(connection, &platform::OutgoingConnection::finished, this, [this, connection] { forget(connection); });
    try {
        connection->start();
    } catch (...) {
        // Too many names are being looked up: the press fails at once, and leaves nothing behind.
        m_connections.removeOne(connection);
        delete connection;
        throw;
    }
}

void MessageSender::close() {
    const QList<platform::OutgoingConnection*> open = std::exchange(m_connections, {});
    for (platform::OutgoingConnection* connection : open)
        delete connection;
}

void MessageSender::forget(platform::OutgoingConnection* connection) {
    m_connections.removeOne(connection);
    // It is inside one of its own notifications now.
    connection->deleteLater();
    emit connectionEnded();
}

} // namespace messenger
