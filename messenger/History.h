// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

class QTextBlock;
class QTextDocument;

namespace messenger {

// What to add at the end of a history so that text becomes its new last line. lastLine is the
// history's last line: empty when the history is empty or ends with a line break. A history
// filled only this way holds one line per text, each ended by a line break; text that the user
// typed without a break is first ended with one.
QString additionForNewLine(const QString& lastLine, const QString& text);

// How much history the window keeps. Bytes are those of the text as the window holds it, two per
// UTF-16 unit; the line that tells how many lines were dropped counts toward both bounds.
//
// One sender (the address a received line names first) may hold only a share of it, so that no
// peer can push the others out: a message larger than the share keeps its first lines, and a
// sender whose lines pass the share loses its own oldest ones. What a sender cannot keep is
// replaced by one line that says how much of it was left out.
struct HistoryBounds {
    qsizetype maxLines = 200'000;
    qsizetype maxBytes = 32 * 1024 * 1024;
    qsizetype maxLinesPerSender = 25'000;
    qsizetype maxBytesPerSender = 4 * 1024 * 1024;
};

// The first line of a history that has dropped its oldest lines.
QString droppedLinesMarker(qsizetype dropped);

// The line that stands for what one sender could not keep.
QString leftOutMarker(const QString& sender, qsizetype lines, qsizetype characters);

// The sender a received text names: the address in its "[address] " flag, else what precedes its
// first backslash; empty for text that names none.
QString senderOf(const QString& text);

// The history box's text: received lines appended at its end, the oldest lines dropped when a
// bound is passed, and one marker line at the top that counts them. The user may edit the box;
// the bounds then apply to what the box holds.
//
// The box holds exactly the text shown: how lines wrap is left to its layout (HistoryLayout).
class History {
public:
    explicit History(QTextDocument& document, HistoryBounds bounds = {});

    // Appends text as the new last line (several lines when it holds line breaks), without
    // moving the user's cursor, then keeps the bounds. A text larger than the bounds is cut to
    // its newest lines before it reaches the box.
    void appendLine(const QString& text);

    // What the box shows, lines separated by '\n'.
    QString text() const { return textFrom(0); }
    // The same from block `firstBlock` on: what the last appends added, without the cost of
    // reading the whole box again.
    QString textFrom(int firstBlock) const;

    qsizetype droppedLines() const { return m_dropped; }
    const HistoryBounds& bounds() const { return m_bounds; }

private:
    struct Held {
        qsizetype lines = 0;
        qsizetype chars = 0;
        qsizetype leftOutLines = 0; // dropped to keep the share, told by the sender's marker line
        qsizetype leftOutChars = 0;
    };

    int senderId(const QString& sender);
    // Cuts a text larger than one sender's share to its first lines and the marker line.
    QString cutToShare(const QString& text, const QString& sender) const;
    // Drops the sender's oldest lines until `room` lines and characters are free within its share.
    void makeRoomForSender(int id, qsizetype lines, qsizetype chars);
    void forget(const QTextBlock& block);
    bool hasMarker() const;
    // Writes the marker line at the top, replacing the one there.
    void writeMarker(bool replace);
    qsizetype lineCount() const;
    // Drops `lines` lines from block `first` on (below the marker, if there is one).
    void dropOldestLines(int first, qsizetype lines);
    void insertShown(const QString& addition);

    QTextDocument& m_document;
    HistoryBounds m_bounds;
    qsizetype m_dropped = 0;
    QHash<QString, int> m_senderIds;
    QList<QString> m_senders;
    QList<Held> m_held; // by sender id
};

} // namespace messenger
