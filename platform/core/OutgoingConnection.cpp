// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/OutgoingConnection.h"

#include "platform/core/Error.h"
#include "platform/core/SocketError.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// What the lookup's thread shares with its attempt. The thread is detached: the system's resolver
// cannot be interrupted, and a thread that the program joined (or a pool that it waited for at its
// end) would keep the process alive for as long as a silent name server is waited for. When the
// attempt ends first, the result is dropped.
struct OutgoingConnection::Lookup {
    std::mutex mutex;
    OutgoingConnection* attempt = nullptr; // null once the result is no longer wanted
};

namespace {
// The lookups under way, by host name: the attempts that wait for each. A lookup thread takes its
// entry out when it has its result, so a later attempt asks afresh.
struct LookupsUnderWay {
    std::mutex mutex;
    std::map<QByteArray, std::vector<std::weak_ptr<void>>> waiting;
};
LookupsUnderWay& lookupsUnderWayList() {
    static auto* lookups = new LookupsUnderWay; // never destroyed: detached threads may still use it
    return *lookups;
}
} // namespace

int OutgoingConnection::lookupsUnderWay() {
    LookupsUnderWay& lookups = lookupsUnderWayList();
    const std::lock_guard<std::mutex> lock(lookups.mutex);
    return int(lookups.waiting.size());
}

OutgoingConnection::OutgoingConnection(const QString& host, quint16 port, QObject* parent)
    : QObject(parent)
    , m_host(host.toUtf8())
    , m_port(port) {
    int error = 0;
    m_handle = createStreamSocket(&error);
    if (m_handle == kInvalidHandle)
        throw Error(cannotCreateSocketText());
}

OutgoingConnection::~OutgoingConnection() {
    abort();
}

void OutgoingConnection::start() {
    m_state = State::LookingUp;
    if (quint32 ipv4 = 0; parseDottedIPv4(m_host, &ipv4)) {
        LookupResult result;
        result.found = true;
        result.ipv4 = ipv4;
        QMetaObject::invokeMethod(
            this, [this, result] { lookedUp(result); }, Qt::QueuedConnection);
        return;
    }
    m_lookup = std::make_shared<Lookup>();
    m_lookup->attempt = this;
    LookupsUnderWay& lookups = lookupsUnderWayList();
    {
        const std::lock_guard<std::mutex> lock(lookups.mutex);
        if (lookups.waiting.size() >= size_t(kMaxLookupsUnderWay) && !lookups.waiting.count(m_host)) {
            m_state = State::Created;
            throw Error(systemCallErrorText(resourceTemporarilyUnavailableError(), "ASync Lookup"));
        }
        auto [entry, first] = lookups.waiting.try_emplace(m_host);
        entry->second.push_back(m_lookup);
        if (!first)
            return; // the lookup under way answers this attempt too
    }
    std::thread([&lookups, host = m_host] {
        const LookupResult result = lookupIPv4(host);
        std::vector<std::weak_ptr<void>> waiting;
        {
            const std::lock_guard<std::mutex> lock(lookups.mutex);
            waiting = std::move(lookups.waiting[host]);
            lookups.waiting.erase(host);
        }
        for (const std::weak_ptr<void>& weak : waiting) {
            const auto lookup = std::static_pointer_cast<Lookup>(weak.lock());
            if (!lookup)
                continue;
            const std::lock_guard<std::mutex> wanted(lookup->mutex);
            // Posted while the attempt cannot end (abort() takes the lock); an attempt that is
            // deleted before the call runs takes the posted call with it.
            if (OutgoingConnection* attempt = lookup->attempt)
                QMetaObject::invokeMethod(
                    attempt, [attempt, result] { attempt->lookedUp(result); }, Qt::QueuedConnection);
        }
    }).detach();
}

QString OutgoingConnection::localAddress() const {
    return platform::localAddress(m_handle);
}

void OutgoingConnection::lookedUp(const LookupResult& result) {
    if (m_state != State::LookingUp)
        return;
    if (!result.found)
        return fail(lookupErrorText(result.code, result.description));
    m_state = State::Connecting;
    if (const int error = startConnect(m_handle, result.ipv4, m_port))
        return fail(asynchronousErrorText(error));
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
    if (const int error = pendingError(m_handle))
        return fail(asynchronousErrorText(error));
    m_state = State::Connected;
    emit connected();
}

void OutgoingConnection::writeAllAndClose(const QByteArray& bytes) {
    if (m_state != State::Connected)
        return;
    m_state = State::Writing;
    m_unwritten = bytes;
    m_written = 0;
    m_deadline = std::make_unique<QTimer>();
    m_deadline->setSingleShot(true);
    connect(m_deadline.get(), &QTimer::timeout, this, [this] {
        if (m_state == State::Writing)
            fail(systemCallErrorText(timedOutError(), "send"));
    });
    m_deadline->start(m_writeDeadline);
    writePending();
}

void OutgoingConnection::writePending() {
    while (m_written < m_unwritten.size()) {
        int error = 0;
        const qint64 n =
            writeSome(m_handle, m_unwritten.constData() + m_written, m_unwritten.size() - m_written, &error);
        if (n < 0 && wouldBlock(error)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        if (n < 0)
            return fail(systemCallErrorText(error, "send"));
        m_written += n;
    }
    finish();
}

void OutgoingConnection::finish() {
    abort();
    emit finished();
}

void OutgoingConnection::fail(const QString& message) {
    // Reported before finished(), whose receivers may let go of the connection.
    emit failed(message);
    finish();
}

void OutgoingConnection::abort() {
    m_state = State::Finished;
    if (m_lookup) {
        // The lookup itself runs to its end on its thread; its result is simply not wanted.
        const std::lock_guard<std::mutex> unwanted(m_lookup->mutex);
        m_lookup->attempt = nullptr;
    }
    if (m_writeNotifier) {
        // The notifier goes before its descriptor; while its own notification runs it must live on.
        m_writeNotifier->setEnabled(false);
        if (m_notifying)
            m_writeNotifier.release()->deleteLater();
        else
            m_writeNotifier.reset();
    }
    if (m_deadline)
        m_deadline->stop();
    closeHandle(m_handle);
    m_handle = kInvalidHandle;
    m_unwritten.clear();
}

} // namespace platform
