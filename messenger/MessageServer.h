// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "messenger/Inbox.h"
#include "platform/core/TcpListener.h"

#include <QObject>

namespace messenger {

// The messenger's listener: accepted connections feed the inbox, which reports each whole message
// as a history line, with what it tells as values.
class MessageServer : public QObject {
    Q_OBJECT
public:
    explicit MessageServer(InboxBounds bounds = {}, QObject* parent = nullptr);

    // Throws platform::Error ("bind" when the port is taken); the server then stays closed.
    void open(quint16 port);
    // Accepted connections first, then the listening socket; what they had sent is dropped.
    void close();

    bool isListening() const { return m_listener.isListening(); }
    quint16 port() const { return m_listener.port(); }
    platform::TcpListener& listener() { return m_listener; }
    const Inbox& inbox() const { return m_inbox; }

signals:
    void messageReceived(const QString& line, const messenger::Arrival& arrival);

private:
    platform::TcpListener m_listener;
    Inbox m_inbox;
};

} // namespace messenger
