#pragma once

#include <QByteArray>
#include <chrono>

namespace platform {

// Whether a host, named as the system resolver knows it (IPv4 only), accepts a TCP connection on
// `port` within `timeout`. A refused connection answers at once; a host that drops the SYNs answers
// after the timeout. The connection is closed again at once.
//
// Blocking and thread-safe; it needs no event loop, so worker threads call it directly.
bool acceptsTcpConnection(const QByteArray& hostName, quint16 port, std::chrono::milliseconds timeout);

} // namespace platform
