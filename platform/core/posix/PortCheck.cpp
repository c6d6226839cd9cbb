// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/PortCheck.h"

#include "platform/core/posix/PollWait.h"

#include <QtGlobal>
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

// A connected socket, or -1.
int connectBefore(const addrinfo& address, Clock::time_point deadline) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return -1;
    bool connected = false;
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS && pollUntil(fd, POLLOUT, deadline)) {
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
// a reset, for as long as `answerUntil` says. A request that does not fit into the socket's buffer at
// once is not a request we send.
bool answersBefore(int fd, const QByteArray& request, const AnswerWait& answerUntil) {
    if (send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return errno == ECONNRESET || errno == EPIPE; // the peer has already gone: an answer too
    const auto sent = Clock::now();
    auto until = answerUntil(sent);
    for (;;) {
        if (pollUntil(fd, POLLIN | POLLRDHUP, until) != 0)
            return true;
        const auto now = Clock::now();
        if (now < until) // poll itself failed
            return false;
        until = answerUntil(sent);
        if (until <= now)
            return false;
    }
}

} // namespace

bool answersOnTcpPort(const QByteArray& hostName, quint16 port, const QByteArray& request,
                      std::chrono::milliseconds connectTimeout, std::chrono::milliseconds answerTimeout) {
    return answersOnTcpPort(hostName, port, request, connectTimeout,
                            [answerTimeout](Clock::time_point sent) { return sent + answerTimeout; });
}

bool answersOnTcpPort(const QByteArray& hostName, quint16 port, const QByteArray& request,
                      std::chrono::milliseconds connectTimeout, const AnswerWait& answerUntil) {
    const auto connectDeadline = Clock::now() + connectTimeout;
    const AddressList addresses(hostName, port);
    for (const addrinfo* a = addresses.first(); a; a = a->ai_next) {
        const int fd = connectBefore(*a, connectDeadline);
        if (fd >= 0) {
            const bool answered = request.isEmpty() || answersBefore(fd, request, answerUntil);
            close(fd);
            return answered;
        }
        if (Clock::now() >= connectDeadline)
            break;
    }
    return false;
}

} // namespace platform
