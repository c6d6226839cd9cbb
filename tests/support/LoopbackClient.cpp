// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/LoopbackClient.h"

#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback {

namespace {
// A socket bound to 127.0.0.1 at a port that the system chose, and that port; -1 on failure.
int bindToFreePort(int socketFlags, quint16& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
    sockaddr_in bound = address(0);
    socklen_t length = sizeof bound;
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(bound.sin_port);
    return fd;
}
} // namespace

sockaddr_in address(quint16 port) {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(port);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return loopback;
}

int connectTo(quint16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in to = address(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendPieces(quint16 port, const QByteArrayList& pieces, int pauseMs) {
    const int fd = connectTo(port);
    if (fd < 0)
        return false;
    bool ok = true;
    for (const QByteArray& piece : pieces) {
        if (pauseMs > 0)
            QThread::msleep(pauseMs);
        for (qsizetype done = 0; ok && done < piece.size();) {
            const ssize_t n = ::send(fd, piece.constData() + done, size_t(piece.size() - done), MSG_NOSIGNAL);
            ok = n > 0;
            done += n;
        }
    }
    ::close(fd);
    return ok;
}

void resetConnection(int fd) {
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

void closeConnection(int fd) {
    ::close(fd);
}

quint16 closedPort() {
    quint16 port = 0;
    if (const int fd = bindToFreePort(0, port); fd >= 0)
        ::close(fd);
    return port;
}

Listener listenOnFreePort(int socketFlags) {
    Listener listener;
    listener.fd = bindToFreePort(socketFlags, listener.port);
    if (listener.fd >= 0 && ::listen(listener.fd, SOMAXCONN) != 0) {
        ::close(listener.fd);
        listener.fd = -1;
    }
    return listener;
}

} // namespace loopback
