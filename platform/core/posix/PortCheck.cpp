// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/PortCheck.h"

#include "platform/core/ResourceShortage.h"
#include "platform/core/posix/PollWait.h"

#include <QtGlobal>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <optional>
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
        errno = 0;
        const int status = getaddrinfo(hostName.constData(), QByteArray::number(port).constData(), &hints, &m_list);
        if (status != 0) {
            m_shortage = nameLookupShortage(status, errno);
            m_list = nullptr;
        }
    }
    ~AddressList() {
        if (m_list)
            freeaddrinfo(m_list);
    }
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;

    const addrinfo* first() const { return m_list; }
    // The error number when the lookup could not be made for want of memory or descriptors, else 0.
    int shortage() const { return m_shortage; }

private:
    addrinfo* m_list = nullptr;
    int m_shortage = 0;
};

// The shortage behind a failed call's error number, or 0 when the failure is the peer's.
int shortageOf(int systemError) {
    return isResourceShortage(systemError) ? systemError : 0;
}

// A connected socket, or -1; `shortage` receives the error number when no socket or connection
// could be had for want of descriptors, buffers, memory or local ports.
int connectBefore(const addrinfo& address, Clock::time_point deadline, int& shortage) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        shortage = shortageOf(errno);
        return -1;
    }
    bool connected = false;
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS && pollUntil(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t length = sizeof error;
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    } else {
        // On a non-blocking TCP socket EAGAIN means that no local port was free.
        shortage = shortageOf(errno);
    }
    if (!connected) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes a request whole. When that fails, what the check has found already: the peer had gone (an
// answer too), or the process is short of buffers or memory (a shortage). A request that does not
// fit into the socket's buffer at once is not a request we send.
std::optional<PortAnswer> sendFailure(int fd, const QByteArray& request) {
    if (send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size())
        return std::nullopt;
    if (errno == ECONNRESET || errno == EPIPE)
        return PortAnswer{true, 0};
    return PortAnswer{false, errno == EAGAIN ? 0 : shortageOf(errno)};
}

// Waits for the first sign of the peer after a request that went out at `sent`: data, the end of
// the connection or a reset, for as long as `answerUntil` says.
bool signBefore(int fd, Clock::time_point sent, const AnswerWait& answerUntil) {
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

PortAnswer askedBefore(int fd, const QByteArray& request, const AnswerWait& answerUntil) {
    if (const auto failed = sendFailure(fd, request))
        return *failed;
    return {signBefore(fd, Clock::now(), answerUntil), 0};
}

// The question's request, its answer read for as long as its follow-up wants, and the follow-up's
// own request and answer.
PortAnswer conversationBefore(int fd, const PortQuestion& question) {
    if (!question.followUp)
        return askedBefore(fd, question.request, question.answerUntil);
    if (const auto failed = sendFailure(fd, question.request))
        return *failed;
    const auto sent = Clock::now();
    QByteArray answer;
    char chunk[4096];
    for (;;) {
        if (!signBefore(fd, sent, question.answerUntil))
            return {};
        const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0) // the end of the connection, or a reset: an answer
            return {true, 0};
        answer.append(chunk, got);
        if (answer.size() > kLongestFirstAnswer)
            return {true, 0};
        const FollowUp next = question.followUp(answer);
        if (next.step == FollowUp::Step::Answered)
            return {true, 0};
        if (next.step == FollowUp::Step::Ask)
            return askedBefore(fd, next.request, question.followUpUntil);
    }
}

} // namespace

PortAnswer answersOnTcpPort(const QByteArray& hostName, quint16 port, const QByteArray& request,
                            std::chrono::milliseconds connectTimeout, std::chrono::milliseconds answerTimeout) {
    return answersOnTcpPort(hostName, port, request, connectTimeout,
                            [answerTimeout](Clock::time_point sent) { return sent + answerTimeout; });
}

PortAnswer answersOnTcpPort(const QByteArray& hostName, quint16 port, const QByteArray& request,
                            std::chrono::milliseconds connectTimeout, const AnswerWait& answerUntil) {
    return answersOnTcpPort(hostName, port, connectTimeout, PortQuestion{request, answerUntil, {}, {}});
}

PortAnswer answersOnTcpPort(const QByteArray& hostName, quint16 port, std::chrono::milliseconds connectTimeout,
                            const PortQuestion& question) {
    const auto connectDeadline = Clock::now() + connectTimeout;
    const AddressList addresses(hostName, port);
    if (addresses.shortage())
        return {false, addresses.shortage()};
    for (const addrinfo* a = addresses.first(); a; a = a->ai_next) {
        int shortage = 0;
        const int fd = connectBefore(*a, connectDeadline, shortage);
        if (shortage)
            return {false, shortage};
        if (fd >= 0) {
            const PortAnswer answer =
                question.request.isEmpty() ? PortAnswer{true, 0} : conversationBefore(fd, question);
            close(fd);
            return answer;
        }
        if (Clock::now() >= connectDeadline)
            break;
    }
    return {};
}

} // namespace platform
