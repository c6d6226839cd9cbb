// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/core/NativeSocket.h"

#include <QObject>
#include <QString>
#include <array>
#include <list>
#include <memory>
#include <unordered_map>

class QSocketNotifier;
class QTimer;

namespace platform {

// An event-driven TCP listener on every local IPv4 address, on the program's one thread. It accepts
// every pending connection at once and reports, per accepted connection, its opening, every piece of
// data and its end.
//
// The number of open accepted connections is bounded: at the bound, the connection that has been
// idle longest is closed to make room, and reported as ended, so that a crowd of idle peers can never
// keep a real one out. When the program runs out of descriptors, the listener closes its oldest
// connections to give back a reserve and lowers its bound to what it then holds, so that a crowd of
// peers can never take the descriptors that sending and the error box need. Two spare descriptors
// go back first, so that nothing runs with none free while it closes them.
//
// A connection that fails (a reset by its peer, for instance) is reported as ended, and its failure
// is reported as a value through failed(); nothing is thrown from a notification.
class TcpListener : public QObject {
    Q_OBJECT
public:
    using ConnectionId = quint64;

    explicit TcpListener(QObject* parent = nullptr);
    ~TcpListener() override;

    // Listens with the system's largest backlog. Throws Error ("bind" for a port in use).
    void listen(quint16 port);
    // Closes every accepted connection, then the listening socket, without reporting them.
    // Closing a listener that does not listen does nothing.
    void close();

    bool isListening() const { return m_handle != kInvalidHandle; }
    quint16 port() const;
    int connectionCount() const { return int(m_connections.size()); }

    void setMaxConnections(int bound) { m_maxConnections = qMax(1, bound); }
    int maxConnections() const { return m_maxConnections; }

    // The bound the program uses: a share of the open-file limit (raised to its maximum first),
    // leaving the rest for everything else the program opens, at most 1,024.
    static int defaultMaxConnections();

signals:
    void connectionOpened(platform::TcpListener::ConnectionId id, const QString& peerAddress);
    void dataReceived(platform::TcpListener::ConnectionId id, const QByteArray& bytes);
    // The peer closed the connection, it failed, or it was closed to make room for a new one.
    void connectionClosed(platform::TcpListener::ConnectionId id);
    // A connection or the listening socket failed; the text is what the user is shown.
    void failed(const QString& message);

private:
    struct Connection {
        Handle handle = kInvalidHandle;
        std::unique_ptr<QSocketNotifier> notifier;
        std::list<ConnectionId>::iterator idleSince;
    };

    void acceptPending();
    bool makeRoom();
    bool giveBackReserve();
    void readFrom(ConnectionId id);
    void release(ConnectionId id);
    void takeSpares();
    void giveBackSpares();

    Handle m_handle = kInvalidHandle;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QTimer* m_acceptPause = nullptr;
    std::unordered_map<ConnectionId, Connection> m_connections;
    std::list<ConnectionId> m_idleOrder; // least recently active first
    ConnectionId m_nextId = 1;
    ConnectionId m_reading = 0; // the connection whose data is being read, 0 for none
    QByteArray m_readBuffer;
    int m_maxConnections;
    // Held while the process has descriptors to spare and given back first when it has none, so
    // that nothing runs with no descriptor free while connections are closed to make room.
    std::array<Handle, 2> m_spares{kInvalidHandle, kInvalidHandle};
};

} // namespace platform
