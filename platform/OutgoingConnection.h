#pragma once

#include "NativeSocket.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace platform {

// One outgoing TCP connection, event-driven on the program's one thread: it looks its host up on a
// worker thread, connects to the first IPv4 address found, reports connected(), writes all that it
// is given and closes. Every failure ends the attempt: finished() is emitted and then an Error is
// thrown from the notification, which the application shows in its error box.
class OutgoingConnection : public QObject {
    Q_OBJECT
public:
    // Creates the socket at once; throws Error ("Can't create new socket") when the system has none.
    OutgoingConnection(const QString& host, quint16 port, QObject* parent = nullptr);
    ~OutgoingConnection() override;

    // Starts the lookup; the rest follows from the event loop.
    void start();

    // The local address of the connection as dotted text; valid once connected() has been emitted.
    QString localAddress() const;

    // Writes every byte, waiting for room as often as needed, then closes and emits finished().
    void writeAllAndClose(const QByteArray& bytes);

    // Ends the attempt at once, whatever its state, and emits nothing.
    void abort();

    bool isFinished() const { return m_state == State::Finished; }

signals:
    void connected();
    void finished();

private:
    enum class State { Created, LookingUp, Connecting, Connected, Writing, Finished };

    void lookedUp();
    void writable();
    void writePending();
    void finish();
    [[noreturn]] void fail(const QString& message);

    QByteArray m_host;
    quint16 m_port;
    native::Handle m_handle = native::invalidHandle;
    State m_state = State::Created;
    QFutureWatcher<native::LookupResult>* m_lookup = nullptr;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_unwritten;
    qint64 m_written = 0;
    bool m_notifying = false;
};

} // namespace platform
