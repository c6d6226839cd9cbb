// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>
#include <netinet/in.h>

// Plain blocking loopback clients for the transport tests and benchmarks: peers that are not the
// messenger, so that a test can send any bytes, in any pieces, from any thread. A benchmark's
// plain sink listens through it too.
namespace loopback {

// 127.0.0.1:port (port 0: any free one, for a listener of the test's own).
sockaddr_in address(quint16 port);

// A connected socket to 127.0.0.1:port, or -1.
int connectTo(quint16 port);
// Writes the pieces one after another, pausing between them, then closes.
bool sendPieces(quint16 port, const QByteArrayList& pieces, int pauseMs = 0);
// Ends a connection with a reset instead of an orderly close.
void resetConnection(int fd);
void closeConnection(int fd);
// A port on 127.0.0.1 where nothing listens (taken from the system, then released).
quint16 closedPort();

struct Listener {
    int fd = -1; // -1 when no socket could listen
    quint16 port = 0;
};
// A socket listening on 127.0.0.1 at a free port. socketFlags go to socket(2): SOCK_NONBLOCK.
Listener listenOnFreePort(int socketFlags = 0);

} // namespace loopback
