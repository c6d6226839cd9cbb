// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/core/NativeSocket.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace platform {

// One outgoing TCP connection, event-driven on the program's one thread: it looks its host up on a
// thread of its own that nobody waits for (so that a name server that never answers cannot keep
// the program from ending), connects to the first IPv4 address found, reports connected(), writes all that it
// is given and closes. Every failure ends the attempt: its text is reported through failed(), then
// finished() is emitted; nothing is thrown from a notification.
//
// Attempts that look up the same host while its lookup is under way share that one lookup, so that
// a name server that never answers holds one thread, however often the user presses Send. A peer
// that does not take the whole message within the write deadline ends the attempt with the
// system's text for a timed-out send. At most kMaxLookupsUnderWay host names are looked up at once,
// so that names whose lookups hang cannot take a thread and descriptors each without end: an attempt
// for another name fails at once, with the system's text for a resource temporarily unavailable.
// A dotted IPv4 address needs no lookup and never waits for one.
class OutgoingConnection : public QObject {
    Q_OBJECT
public:
    // Creates the socket at once; throws Error ("Can't create new socket") when the system has none.
    OutgoingConnection(const QString& host, quint16 port, QObject* parent = nullptr);
    ~OutgoingConnection() override;

    // Starts the lookup; the rest follows from the event loop. Throws Error when as many names as
    // allowed are being looked up already and this host is not one of them.
    void start();

    // The local address of the connection as dotted text; valid once connected() has been emitted.
    QString localAddress() const;

    // Writes every byte, waiting for room as often as needed, then closes and emits finished().
    void writeAllAndClose(const QByteArray& bytes);

    // How long writing may take from the moment the connection stands; 30 s unless set before.
    void setWriteDeadline(std::chrono::milliseconds deadline) { m_writeDeadline = deadline; }
    static constexpr std::chrono::milliseconds kWriteDeadline{30000};

    // The lookups of host names under way in the process, each shared by its attempts.
    static int lookupsUnderWay();
    static constexpr int kMaxLookupsUnderWay = 8;

    // Ends the attempt at once, whatever its state, and emits nothing.
    void abort();

    bool isFinished() const { return m_state == State::Finished; }

signals:
    void connected();
    void finished();
    // The attempt failed; the text is what the user is shown. finished() follows.
    void failed(const QString& message);

private:
    enum class State { Created, LookingUp, Connecting, Connected, Writing, Finished };

    struct Lookup;
    void lookedUp(const LookupResult& result);
    void writable();
    void writePending();
    void finish();
    void fail(const QString& message);

    QByteArray m_host;
    quint16 m_port;
    Handle m_handle = kInvalidHandle;
    State m_state = State::Created;
    std::shared_ptr<Lookup> m_lookup;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::unique_ptr<QTimer> m_deadline;
    std::chrono::milliseconds m_writeDeadline = kWriteDeadline;
    QByteArray m_unwritten;
    qint64 m_written = 0;
    bool m_notifying = false;
};

} // namespace platform
