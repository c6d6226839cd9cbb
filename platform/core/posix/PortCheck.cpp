// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/PortCheck.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

class AddressList {
public:
    AddressList(const QByteArray& hostName, quint16 port) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        if (getaddrinfo(hostName.constData(), QByteArray::number(port).constData(), &hints, &m_list) != 0)
            m_list = nullptr;
    }
    ~AddressList() {
        if (m_list)
            freeaddrinfo(m_list);
    }
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;

    const addrinfo* first() const { return m_list; }

private:
    addrinfo* m_list = nullptr;
};

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(std::min<long long>(left, 1 << 30)) : 0;
}

// poll that survives signals: the events that came, or 0 once the deadline has passed.
short waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd watch{fd, events, 0};
        const int ready = poll(&watch, 1, millisecondsUntil(deadline));
        if (ready > 0)
            return watch.revents;
        if (ready == 0 || errno != EINTR)
            return 0;
    }
}

// A connected socket, or -1.
int connectBefore(const addrinfo& address, Clock::time_point deadline) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return -1;
    bool connected = false;
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS && waitFor(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t length = sizeof error;
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes the request and waits for the first sign of the peer: data, the end of the connection or
// a reset. A request that does not fit into the socket's buffer at once is not a request we send.
bool answersBefore(int fd, const QByteArray& request, Clock::time_point deadline) {
    if (send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return errno == ECONNRESET || errno == EPIPE; // the peer has already gone: an answer too
    return waitFor(fd, POLLIN | POLLRDHUP, deadline) != 0;
}

} // namespace

bool answersOnTcpPort(const QByteArray& hostName, quint16 port, const QByteArray& request,
                      std::chrono::milliseconds connectTimeout, std::chrono::milliseconds answerTimeout) {
    const auto connectDeadline = Clock::now() + connectTimeout;
    const AddressList addresses(hostName, port);
    for (const addrinfo* a = addresses.first(); a; a = a->ai_next) {
        const int fd = connectBefore(*a, connectDeadline);
        if (fd >= 0) {
            const bool answered = request.isEmpty() || answersBefore(fd, request, Clock::now() + answerTimeout);
            close(fd);
            return answered;
        }
        if (Clock::now() >= connectDeadline)
            break;
    }
    return false;
}

} // namespace platform
