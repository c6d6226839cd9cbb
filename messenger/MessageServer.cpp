// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/MessageServer.h"

#include "platform/widgets/ErrorBox.h"

namespace messenger {

MessageServer::MessageServer(InboxBounds bounds, QObject* parent)
    : QObject(parent)
    , m_inbox(bounds) {
    connect(&m_listener, &platform::TcpListener::connectionOpened, &m_inbox, &Inbox::opened);
    connect(&m_listener, &platform::TcpListener::dataReceived, &m_inbox, &Inbox::received);
    connect(&m_listener, &platform::TcpListener::connectionClosed, &m_inbox, &Inbox::closed);
    connect(&m_listener, &platform::TcpListener::failed, this, &widgets::showErrorBoxLater);
    connect(&m_inbox, &Inbox::messageArrived, this, &MessageServer::messageReceived);
}

void MessageServer::open(quint16 port) {
    m_listener.listen(port);
}

void MessageServer::close() {
    m_listener.close();
    m_inbox.clear();
}

} // namespace messenger
