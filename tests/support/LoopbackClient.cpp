// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/LoopbackClient.h"

#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback {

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
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound = address(0);
    socklen_t length = sizeof bound;
    bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound);
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    ::close(fd);
    return ntohs(bound.sin_port);
}

} // namespace loopback
