#include "OutgoingConnection.h"

#include "Error.h"
#include "SocketError.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>

namespace platform {

OutgoingConnection::OutgoingConnection(const QString& host, quint16 port, QObject* parent)
    : QObject(parent)
    , m_host(host.toUtf8())
    , m_port(port) {
    int error = 0;
    m_handle = native::createStreamSocket(&error);
    if (m_handle == native::invalidHandle)
        throw Error(cannotCreateSocketText());
}

OutgoingConnection::~OutgoingConnection() {
    abort();
}

void OutgoingConnection::start() {
    m_state = State::LookingUp;
    m_lookup = new QFutureWatcher<native::LookupResult>(this);
    connect(m_lookup, &QFutureWatcherBase::finished, this, &OutgoingConnection::lookedUp);
    m_lookup->setFuture(QtConcurrent::run(native::lookupIPv4, m_host));
}

QString OutgoingConnection::localAddress() const {
    return native::localAddress(m_handle);
}

void OutgoingConnection::lookedUp() {
    if (m_state != State::LookingUp)
        return;
    const native::LookupResult result = m_lookup->result();
    if (!result.found)
        fail(lookupErrorText(result.code, result.description));
    m_state = State::Connecting;
    if (const int error = native::startConnect(m_handle, result.ipv4, m_port))
        fail(asynchronousErrorText(error));
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_handle, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &OutgoingConnection::writable);
}

void OutgoingConnection::writable() {
    m_notifying = true;
    const auto done = qScopeGuard([this] { m_notifying = false; });
    if (m_state == State::Writing) {
        writePending();
        return;
    }
    if (m_state != State::Connecting)
        return;
    m_writeNotifier->setEnabled(false);
    if (const int error = native::pendingError(m_handle))
        fail(asynchronousErrorText(error));
    m_state = State::Connected;
    emit connected();
}

void OutgoingConnection::writeAllAndClose(const QByteArray& bytes) {
    if (m_state != State::Connected)
        return;
    m_state = State::Writing;
    m_unwritten = bytes;
    m_written = 0;
    writePending();
}

void OutgoingConnection::writePending() {
    while (m_written < m_unwritten.size()) {
        int error = 0;
        const qint64 n =
            native::writeSome(m_handle, m_unwritten.constData() + m_written, m_unwritten.size() - m_written, &error);
        if (n < 0 && native::wouldBlock(error)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        if (n < 0)
            fail(systemCallErrorText(error, "send"));
        m_written += n;
    }
    finish();
}

void OutgoingConnection::finish() {
    abort();
    emit finished();
}

void OutgoingConnection::fail(const QString& message) {
    finish();
    throw Error(message);
}

void OutgoingConnection::abort() {
    m_state = State::Finished;
    if (m_lookup) {
        // The lookup itself runs to its end on its worker; its result is simply not wanted.
        m_lookup->disconnect(this);
    }
    if (m_writeNotifier) {
        // The notifier goes before its descriptor; while its own notification runs it must live on.
        m_writeNotifier->setEnabled(false);
        if (m_notifying)
            m_writeNotifier.release()->deleteLater();
        else
            m_writeNotifier.reset();
    }
    native::closeHandle(m_handle);
    m_handle = native::invalidHandle;
    m_unwritten.clear();
}

} // namespace platform
