// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/Inbox.h"

#include "messenger/MessageText.h"

namespace messenger {

namespace {
// Moves a cut back to the start of a UTF-8 sequence that it would split, so that both parts of a
// long UTF-8 message still read as UTF-8.
qsizetype characterBoundary(const QByteArray& bytes, qsizetype cut) {
    for (qsizetype back = 1; back <= 3 && cut - back > 0; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(cut - back));
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? cut - back : cut;
    }
    return cut;
}
} // namespace

Inbox::Inbox(InboxBounds bounds, QObject* parent)
    : QObject(parent)
    , m_bounds(bounds) {}

void Inbox::opened(ConnectionId id, const QString& peerAddress) {
    m_pending.insert(id, Pending{peerAddress, {}});
}

void Inbox::received(ConnectionId id, const QByteArray& bytes) {
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    append(*it, bytes);
    // Each line shown runs the history's handler, so the connection is looked up afresh after it.
    for (auto held = m_pending.constFind(id);
         held != m_pending.constEnd() && held->bytes.size() >= m_bounds.maxBytesPerConnection;
         held = m_pending.constFind(id))
        showPart(id, characterBoundary(held->bytes, m_bounds.maxBytesPerConnection));
    relieveMemory();
}

void Inbox::closed(ConnectionId id) {
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    Pending pending = std::move(*it);
    m_pending.erase(it);
    m_bytesHeld -= pending.bytes.capacity();
    if (pending.bytes.isEmpty())
        return;
    Arrival arrival;
    if (const QString shown = shownPart(pending, pending.bytes, arrival); !shown.isNull())
        emit messageArrived(shown, arrival);
}

void Inbox::clear() {
    m_pending.clear();
    m_bytesHeld = 0;
}

void Inbox::showPart(ConnectionId id, qsizetype length) {
    Pending& pending = m_pending[id];
    const QByteArray part = pending.bytes.left(length);
    // What stays goes into a buffer of its own size: the room of the part shown is given back now,
    // not when the connection ends.
    m_bytesHeld -= pending.bytes.capacity();
    pending.bytes = pending.bytes.mid(length);
    m_bytesHeld += pending.bytes.capacity();
    Arrival arrival;
    if (const QString shown = shownPart(pending, part, arrival); !shown.isNull())
        emit messageArrived(shown, arrival);
}

void Inbox::append(Pending& pending, const QByteArray& bytes) {
    QByteArray& held = pending.bytes;
    const qsizetype before = held.capacity();
    const qsizetype needed = held.size() + bytes.size();
    // Room grows by doubling for appends in linear time, but never past what one connection may
    // hold before its part is shown; reserving first also keeps the buffer from sharing a sender's.
    if (needed > before)
        held.reserve(qMax(needed, qMin(2 * before, m_bounds.maxBytesPerConnection)));
    held.append(bytes);
    m_bytesHeld += held.capacity() - before;
}

// The text shown for the next part of a pending message; a null text when there is nothing to show.
QString Inbox::shownPart(Pending& pending, const QByteArray& part, Arrival& arrival) {
    QByteArray bytes = part;
    // A CR LF cut in two by the part bound is one line break, already ended with the last part.
    if (pending.partEndedCr && bytes.startsWith('\n')) {
        bytes.remove(0, 1);
        if (bytes.isEmpty()) {
            pending.partEndedCr = false;
            return {};
        }
    }
    pending.partEndedCr = bytes.endsWith('\r');
    // A break at the very end of a part is the end of its history line, which ends there anyway.
    if (bytes.endsWith('\n'))
        bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    else if (bytes.endsWith('\r'))
        bytes.chop(1);
    const bool continuation = pending.partShown;
    pending.partShown = true;
    const QString text = decodeMessage(bytes);
    arrival = arrivalOf(text, pending.peerAddress, continuation);
    return shownText(text, pending.peerAddress, continuation);
}

void Inbox::relieveMemory() {
    while (m_bytesHeld > m_bounds.maxBytesHeld) {
        auto largest = m_pending.constBegin();
        for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
            if (it->bytes.capacity() > largest->bytes.capacity())
                largest = it;
        }
        if (largest == m_pending.constEnd() || largest->bytes.capacity() == 0)
            return;
        showPart(largest.key(), largest->bytes.size());
    }
}

} // namespace messenger
