// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>

namespace platform {
class OutgoingConnection;
}

namespace messenger {

// The messenger's sender. Every message gets a connection of its own, so quick sends never cancel
// each other: look the host up, connect to its port, write the whole message, close.
class MessageSender : public QObject {
    Q_OBJECT
public:
    explicit MessageSender(quint16 port, QObject* parent = nullptr);
    ~MessageSender() override;

    // Starts sending and returns at once. Throws platform::Error when the host is empty, no socket
    // can be created or too many names are being looked up already; later failures reach the
    // error box from their notifications.
    void send(const QString& host, const QString& text);
    // Closes every connection still under way.
    void close();

    int openConnections() const { return int(m_connections.size()); }

    // How long a peer may take to accept the whole message once connected (30 s unless set).
    void setWriteDeadline(std::chrono::milliseconds deadline) { m_writeDeadline = deadline; }

signals:
    // A connection has ended, its message written or its attempt failed.
    void connectionEnded();

private:
    void forget(platform::OutgoingConnection* connection);

    quint16 m_port;
    std::chrono::milliseconds m_writeDeadline{30000};
    QList<platform::OutgoingConnection*> m_connections;
};

} // namespace messenger
