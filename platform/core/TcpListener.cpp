// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/TcpListener.h"

#include "platform/core/SocketError.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

namespace platform {

namespace {
// Bytes taken from one connection per notification, so that busy peers cannot hold the thread: a
// round of the event loop reads every busy connection once before the listener accepts again, and
// with a thousand peers streaming, that round stays a few megabytes.
constexpr qint64 kReadLimitPerNotification = 16 * 1024;
// What a connection closed to make room may still give of what it sent.
constexpr qint64 kReadLimitWhenClosedForRoom = 1024 * 1024;
constexpr qint64 kReadBufferSize = 64 * 1024;
constexpr int kAcceptPauseMs = 100;
constexpr int kAcceptBatch = 64;
// Descriptors given back when the program runs out of them, for what else it opens: a message's
// socket, an error box's connection to the display, a log file.
constexpr int kDescriptorReserve = 16;

} // namespace

TcpListener::TcpListener(QObject* parent)
    : QObject(parent)
    , m_maxConnections(defaultMaxConnections()) {}

TcpListener::~TcpListener() {
    close();
}

int TcpListener::defaultMaxConnections() {
    static const int bound = int(qBound(qint64(16), raiseOpenFileLimit() / 2, qint64(1024)));
    return bound;
}

void TcpListener::listen(quint16 port) {
    close();
    m_readBuffer.resize(kReadBufferSize);
    m_handle = openListener(port, maxListenBacklog());
    takeSpares();
    m_acceptNotifier = new QSocketNotifier(m_handle, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &TcpListener::acceptPending);
    m_acceptPause = new QTimer(this);
    m_acceptPause->setSingleShot(true);
    connect(m_acceptPause, &QTimer::timeout, m_acceptNotifier, [this] { m_acceptNotifier->setEnabled(true); });
}

quint16 TcpListener::port() const {
    return isListening() ? localPort(m_handle) : 0;
}

void TcpListener::close() {
    while (!m_connections.empty())
        release(m_connections.begin()->first);
    if (!isListening())
        return;
    delete m_acceptNotifier;
    m_acceptNotifier = nullptr;
    delete m_acceptPause;
    m_acceptPause = nullptr;
    giveBackSpares();
    closeHandle(m_handle);
    m_handle = kInvalidHandle;
}

void TcpListener::acceptPending() {
    // A burst of connections is taken in batches, so that reading those already accepted, which
    // ends them, keeps pace with accepting new ones.
    for (int batch = 0; batch < kAcceptBatch && isListening(); ++batch) {
        const Accepted accepted = acceptConnection(m_handle);
        if (accepted.handle == kInvalidHandle) {
            if (wouldBlock(accepted.error))
                return;
            switch (classifyAcceptError(accepted.error)) {
            case AcceptFailure::Transient:
                continue;
            case AcceptFailure::OutOfDescriptors:
                if (giveBackReserve()) {
                    takeSpares();
                    continue;
                }
                // Nothing of ours to close: let the system breathe instead of spinning on the socket.
                m_acceptNotifier->setEnabled(false);
                m_acceptPause->start(kAcceptPauseMs);
                return;
            case AcceptFailure::Fatal:
                // Reported once, then a pause, so that a listening socket gone bad cannot spin.
                emit failed(asynchronousErrorText(accepted.error));
                m_acceptNotifier->setEnabled(false);
                m_acceptPause->start(kAcceptPauseMs);
                return;
            }
        }
        if (int(m_connections.size()) >= m_maxConnections)
            makeRoom();
        const ConnectionId id = m_nextId++;
        Connection& connection = m_connections[id];
        connection.handle = accepted.handle;
        connection.idleSince = m_idleOrder.insert(m_idleOrder.end(), id);
        connection.notifier = std::make_unique<QSocketNotifier>(accepted.handle, QSocketNotifier::Read);
        connect(connection.notifier.get(), &QSocketNotifier::activated, this, [this, id] { readFrom(id); });
        emit connectionOpened(id, accepted.peerAddress);
        // A message usually comes whole with its connection: read it now rather than a round of
        // the event loop later, behind every other busy connection once more.
        readFrom(id);
    }
}

bool TcpListener::makeRoom() {
    if (m_idleOrder.empty())
        return false;
    const ConnectionId oldest = m_idleOrder.front();
    // What it sent may still wait in the system, unread: that belongs to its message too. It is
    // read up to a bound, for a peer may be streaming into it.
    int error = 0;
    for (qint64 taken = 0, n; taken < kReadLimitWhenClosedForRoom && m_connections.count(oldest); taken += n) {
        n = readSome(m_connections[oldest].handle, m_readBuffer.data(),
                     qMin(qint64(m_readBuffer.size()), kReadLimitWhenClosedForRoom - taken), &error);
        if (n <= 0)
            break;
        emit dataReceived(oldest, QByteArray(m_readBuffer.constData(), n));
    }
    release(oldest);
    emit connectionClosed(oldest);
    return true;
}

bool TcpListener::giveBackReserve() {
    if (m_connections.empty())
        return false;
    // Closing a connection runs code of ours and of the receivers of its signals, which may need a
    // descriptor for a moment (a pipe, a file; the sanitizers' own checks take a pipe): the spares
    // go first, so that none of it runs with no descriptor free.
    giveBackSpares();
    // From now on the listener holds no more than it holds now, less the reserve: at its bound a
    // new connection replaces the oldest, which leaves the reserve free for the rest of the program.
    m_maxConnections = qMax(1, int(m_connections.size()) - kDescriptorReserve);
    makeRoom();
    while (int(m_connections.size()) > m_maxConnections)
        makeRoom();
    return true;
}

void TcpListener::readFrom(ConnectionId id) {
    const ConnectionId outer = m_reading;
    m_reading = id;
    const auto restore = qScopeGuard([this, outer] { m_reading = outer; });
    qint64 taken = 0;
    while (taken < kReadLimitPerNotification) {
        const auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        int error = 0;
        const qint64 n = readSome(it->second.handle, m_readBuffer.data(),
                                  qMin(qint64(m_readBuffer.size()), kReadLimitPerNotification - taken), &error);
        if (n > 0) {
            taken += n;
            m_idleOrder.splice(m_idleOrder.end(), m_idleOrder, it->second.idleSince);
            // A copy of exactly the bytes read, so that what a receiver keeps holds no spare room.
            emit dataReceived(id, QByteArray(m_readBuffer.constData(), n));
            continue;
        }
        if (n < 0 && wouldBlock(error))
            return;
        release(id);
        emit connectionClosed(id);
        if (n < 0)
            emit failed(asynchronousErrorText(error));
        return;
    }
}

void TcpListener::release(ConnectionId id) {
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection& connection = it->second;
    // The notifier goes before its descriptor, whose number the system may hand out again at once.
    // The one whose notification is running now must outlive that notification.
    connection.notifier->setEnabled(false);
    if (id == m_reading)
        connection.notifier.release()->deleteLater();
    else
        connection.notifier.reset();
    closeHandle(connection.handle);
    m_idleOrder.erase(connection.idleSince);
    m_connections.erase(it);
}

void TcpListener::takeSpares() {
    for (Handle& spare : m_spares) {
        if (spare == kInvalidHandle)
            spare = openSpareDescriptor();
    }
}

void TcpListener::giveBackSpares() {
    for (Handle& spare : m_spares) {
        closeHandle(spare);
        spare = kInvalidHandle;
    }
}

} // namespace platform
