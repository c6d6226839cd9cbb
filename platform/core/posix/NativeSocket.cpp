// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/NativeSocket.h"

#include "platform/core/Error.h"
#include "platform/core/SocketError.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<HostResolver> resolverOverride{nullptr};

QString dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

int lastError() {
    return errno;
}

} // namespace

int timedOutError() {
    return ETIMEDOUT;
}

int resourceTemporarilyUnavailableError() {
    return EAGAIN;
}

bool wouldBlock(int errorNumber) {
    return errorNumber == EAGAIN || errorNumber == EWOULDBLOCK;
}

AcceptFailure classifyAcceptError(int errorNumber) {
    switch (errorNumber) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
        return AcceptFailure::Transient;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return AcceptFailure::OutOfDescriptors;
    default:
        return AcceptFailure::Fatal;
    }
}

int maxListenBacklog() {
    return SOMAXCONN;
}

qint64 raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<qint64>::max() : qint64(limit.rlim_cur);
}

Handle openListener(quint16 port, int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Error(cannotCreateSocketText());
    // A restarted messenger must not wait for the old connections' TIME_WAIT to end.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = lastError();
        ::close(fd);
        throw Error(systemCallErrorText(error, "bind"));
    }
    if (listen(fd, backlog) != 0) {
        const int error = lastError();
        ::close(fd);
        throw Error(systemCallErrorText(error, "listen"));
    }
    return fd;
}

quint16 localPort(Handle handle) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(int(handle), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

Accepted acceptConnection(Handle listener) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    Accepted result;
    const int fd = accept4(int(listener), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        result.error = lastError();
        return result;
    }
    result.handle = fd;
    result.peerAddress = dotted(peer.sin_addr);
    return result;
}

qint64 readSome(Handle handle, char* buffer, qint64 size, int* error) {
    ssize_t n;
    do
        n = ::read(int(handle), buffer, size_t(size));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        *error = lastError();
    return n;
}

qint64 writeSome(Handle handle, const char* data, qint64 size, int* error) {
    // No SIGPIPE: a peer that has gone is an error of this write, not the end of the program.
    ssize_t n;
    do
        n = ::send(int(handle), data, size_t(size), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        *error = lastError();
    return n;
}

Handle createStreamSocket(int* error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        *error = lastError();
    return fd;
}

int startConnect(Handle handle, quint32 ipv4, quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ipv4);
    if (::connect(int(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    const int error = lastError();
    return error == EINPROGRESS ? 0 : error;
}

int pendingError(Handle handle) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(int(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return lastError();
    return error;
}

QString localAddress(Handle handle) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(int(handle), reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return {};
    return dotted(address.sin_addr);
}

QByteArray localHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return QByteArray(name);
}

Handle openSpareDescriptor() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void closeHandle(Handle handle) {
    if (handle != kInvalidHandle)
        ::close(int(handle));
}

QString resolverDescription(int code) {
    return QString::fromLocal8Bit(gai_strerror(code));
}

LookupResult lookupIPv4(const QByteArray& host) {
    if (const HostResolver resolver = resolverOverride.load())
        return resolver(host);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    LookupResult result;
    result.code = getaddrinfo(host.constData(), nullptr, &hints, &found);
    if (result.code != 0) {
        result.description = resolverDescription(result.code);
        return result;
    }
    result.found = true;
    result.ipv4 = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return result;
}

bool parseDottedIPv4(const QByteArray& host, quint32* ipv4) {
    in_addr address{};
    if (host.contains('\0') || inet_pton(AF_INET, host.constData(), &address) != 1)
        return false;
    *ipv4 = ntohl(address.s_addr);
    return true;
}

void setHostResolver(HostResolver resolver) {
    resolverOverride.store(resolver);
}

} // namespace platform
