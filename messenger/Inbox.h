// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "messenger/MessageText.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

namespace messenger {

// Limits on what the inbox holds for connections that have not ended yet.
struct InboxBounds {
    // A message longer than this is shown in lines of this size as it arrives.
    qsizetype maxBytesPerConnection = 1024 * 1024;
    // Above this total the connection holding most is shown as it stands, so that many
    // half-sent messages together cannot exhaust memory. What counts is the memory the buffers
    // take, their spare room included, not only the bytes in them.
    qsizetype maxBytesHeld = 64 * 1024 * 1024;
};

// Turns the bytes of accepted connections into history lines. A message is everything its
// connection carried, so its bytes are kept until the connection ends and then shown, checked
// against the true peer; a connection that carried nothing shows nothing. Messages come out in the
// order their connections ended.
//
// What messageArrived carries is safe to show as it is: one or more lines separated by "\n" alone,
// every line after a message's first (and every line of a later part of a long message) beginning
// with the true sender's flag "[ip] ", and no control character left but "\n" and tab. With it
// comes what the message tells as values (true address, host name, first line of text), for those
// who show an arrival elsewhere and must not read it back from the line.
class Inbox : public QObject {
    Q_OBJECT
public:
    using ConnectionId = quint64;

    explicit Inbox(InboxBounds bounds = {}, QObject* parent = nullptr);

    void opened(ConnectionId id, const QString& peerAddress);
    void received(ConnectionId id, const QByteArray& bytes);
    void closed(ConnectionId id);
    // Forgets every connection without showing anything (the listener has stopped).
    void clear();

    // The memory that the buffers of all open connections take, spare room included.
    qsizetype bytesHeld() const { return m_bytesHeld; }
    const InboxBounds& bounds() const { return m_bounds; }

signals:
    void messageArrived(const QString& line, const messenger::Arrival& arrival);

private:
    struct Pending {
        QString peerAddress;
        QByteArray bytes;
        bool partShown = false;   // a first part has been shown: what follows is a continuation
        bool partEndedCr = false; // that part ended with CR, so an LF starting the next ends no line
    };

    void append(Pending& pending, const QByteArray& bytes);
    void showPart(ConnectionId id, qsizetype length);
    QString shownPart(Pending& pending, const QByteArray& part, Arrival& arrival);
    void relieveMemory();

    InboxBounds m_bounds;
    QHash<ConnectionId, Pending> m_pending;
    qsizetype m_bytesHeld = 0;
};

} // namespace messenger
