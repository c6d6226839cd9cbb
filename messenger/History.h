// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QTextDocument;

namespace messenger {

// What to add at the end of a history so that text becomes its new last line. lastLine is the
// history's last line: empty when the history is empty or ends with a line break. A history
// filled only this way holds one line per text, each ended by a line break; text that the user
// typed without a break is first ended with one.
QString additionForNewLine(const QString& lastLine, const QString& text);

// How much history the window keeps. Bytes are those of the text as the window holds it, two per
// UTF-16 unit; the line that tells how many lines were dropped counts toward both bounds.
struct HistoryBounds {
    qsizetype maxLines = 200'000;
    qsizetype maxBytes = 32 * 1024 * 1024;
};

// The first line of a history that has dropped its oldest lines.
QString droppedLinesMarker(qsizetype dropped);

// The history box's text: received lines appended at its end, the oldest lines dropped when a
// bound is passed, and one marker line at the top that counts them. The user may edit the box;
// the bounds then apply to what the box holds.
//
// Lines without a break opportunity longer than a few dozen characters get invisible breaks for
// display only (text layout would otherwise try every position of the run for every wrapped
// line, which costs minutes for 1 MiB); text() leaves them out, so what is saved is what arrived.
class History {
public:
    explicit History(QTextDocument& document, HistoryBounds bounds = {});

    // Appends text as the new last line (several lines when it holds line breaks), without
    // moving the user's cursor, then keeps the bounds. A text larger than the bounds is cut to
    // its newest lines before it reaches the box.
    void appendLine(const QString& text);

    // What the box shows, lines separated by '\n', without the display breaks.
    QString text() const;

    qsizetype droppedLines() const { return m_dropped; }
    const HistoryBounds& bounds() const { return m_bounds; }

private:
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
};

} // namespace messenger
