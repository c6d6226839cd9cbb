// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The system's socket calls, behind the few operations the event-driven TCP classes need. Everything
// that differs between systems lives in the one file that implements this (posix/NativeSocket.cpp);
// a Windows build would put Winsock beside it. Handles are non-blocking; nothing here blocks except
// lookupIPv4, which runs on a worker thread.
namespace platform {

using Handle = qintptr;
inline constexpr Handle kInvalidHandle = -1;

// True for the error numbers that only say "try again later".
bool wouldBlock(int errorNumber);

// The error number of an operation that took too long.
int timedOutError();

// The error number of a resource that is temporarily unavailable ("try again").
int resourceTemporarilyUnavailableError();

// What a failed accept means for the listener.
enum class AcceptFailure {
    Transient,        // that one connection is gone, or the call was interrupted: go on
    OutOfDescriptors, // the process or the system has no room for another connection now
    Fatal,
};
AcceptFailure classifyAcceptError(int errorNumber);

// The largest listen backlog the system accepts.
int maxListenBacklog();

// Raises the soft limit of open files to the hard limit and returns the soft limit now in force.
qint64 raiseOpenFileLimit();

// A listening TCP socket on every local IPv4 address. Throws Error with the text of the failed call.
Handle openListener(quint16 port, int backlog);
quint16 localPort(Handle handle);

struct Accepted {
    Handle handle = kInvalidHandle;
    QString peerAddress; // dotted IPv4
    int error = 0;       // when handle is invalid: a would-block number when nothing is pending
};
Accepted acceptConnection(Handle listener);

// Reads what is there: > 0 bytes read, 0 the peer has closed, -1 with *error set (would-block included).
qint64 readSome(Handle handle, char* buffer, qint64 size, int* error);

// Writes what the system takes now: >= 0 bytes written, -1 with *error set.
qint64 writeSome(Handle handle, const char* data, qint64 size, int* error);

// A new TCP socket for an outgoing connection, or kInvalidHandle with *error set.
Handle createStreamSocket(int* error);

// Starts connecting to an IPv4 address (host byte order). 0 when the attempt is under way or done,
// otherwise the error number.
int startConnect(Handle handle, quint32 ipv4, quint16 port);

// The error a finished connection attempt left on the socket, 0 when it succeeded.
int pendingError(Handle handle);

// The local address of a connected socket as dotted text, empty when the system cannot tell it.
QString localAddress(Handle handle);

// The computer's host name as the system reports it, empty when it cannot.
QByteArray localHostName();

void closeHandle(Handle handle);

// A descriptor that holds nothing, kept only so that it can be given back when the process runs out;
// kInvalidHandle when there is none to take.
Handle openSpareDescriptor();

// The first IPv4 address of a host name or dotted address. On failure, code and description are
// the resolver's own.
struct LookupResult {
    bool found = false;
    quint32 ipv4 = 0; // host byte order
    int code = 0;
    QString description;
};
LookupResult lookupIPv4(const QByteArray& host);

// The address of a host text written as a dotted IPv4 address ("10.0.0.7"), which needs no lookup.
bool parseDottedIPv4(const QByteArray& host, quint32* ipv4);

// Test seam: replaces the resolver, so that a test can make a name fail without asking a name
// server outside the machine. Pass nullptr to restore the system's resolver.
using HostResolver = LookupResult (*)(const QByteArray& host);
void setHostResolver(HostResolver resolver);

// The resolver's description of one of its codes.
QString resolverDescription(int code);

} // namespace platform
