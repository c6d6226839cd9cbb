#include "PortCheck.h"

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

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool connectsBefore(const addrinfo& address, Clock::time_point deadline) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return false;
    bool connected = false;
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        pollfd watch{fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&watch, 1, millisecondsUntil(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    close(fd);
    return connected;
}

} // namespace

bool acceptsTcpConnection(const QByteArray& hostName, quint16 port, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const AddressList addresses(hostName, port);
    for (const addrinfo* a = addresses.first(); a; a = a->ai_next) {
        if (connectsBefore(*a, deadline))
            return true;
        if (Clock::now() >= deadline)
            break;
    }
    return false;
}

} // namespace platform
