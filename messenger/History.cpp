// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/History.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace messenger {

namespace {

// Marks the fragment of text that holds display breaks.
constexpr int kDisplayBreaksProperty = QTextFormat::UserProperty + 1;

// A run of more characters than this without a blank gets a display break every kBreakPiece
// characters: wrapping then never looks further than this for a place to break.
constexpr qsizetype kLongestRun = 64;
constexpr qsizetype kBreakPiece = 8;
constexpr QChar kDisplayBreak(0x200B); // zero width space: a break opportunity that draws nothing

// The characters at which inserted text starts a new block. CR LF is one break; the document
// turns each of the others into one as well.
bool isBlockBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

bool endsRun(QChar c) {
    return c.isSpace() || c == kDisplayBreak || isBlockBreak(c);
}

qsizetype countBreaks(const QString& text) {
    qsizetype breaks = 0;
    for (QChar c : text)
        breaks += isBlockBreak(c) ? 1 : 0;
    return breaks;
}

// Where the newest `lines` lines of text start.
qsizetype startOfLastLines(const QString& text, qsizetype lines) {
    qsizetype at = text.size();
    while (at > 0) {
        if (isBlockBreak(text.at(at - 1)) && --lines == 0)
            return at;
        --at;
    }
    return 0;
}

// The next display break after start inside a run ending at end; it never splits a surrogate pair
// and, within reason, keeps combining marks with their base.
qsizetype nextPieceEnd(const QString& text, qsizetype start, qsizetype end) {
    qsizetype at = start + kBreakPiece;
    while (at < end && (text.at(at).isLowSurrogate() || (text.at(at).isMark() && at - start < kLongestRun)))
        ++at;
    return at;
}

} // namespace

QString additionForNewLine(const QString& lastLine, const QString& text) {
    // The document keeps line breaks as block ends; a CR LF pair from the wire is one break, not two.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (lastLine.isEmpty() || lastLine.endsWith(QChar::LineSeparator))
        return line + QLatin1Char('\n');
    return QLatin1Char('\n') + line;
}

QString droppedLinesMarker(qsizetype dropped) {
    if (dropped == 1)
        return QStringLiteral("*** 1 older line dropped ***");
    return QStringLiteral("*** %1 older lines dropped ***").arg(dropped);
}

History::History(QTextDocument& document, HistoryBounds bounds)
    : m_document(document)
    , m_bounds(bounds) {}

bool History::hasMarker() const {
    // No received line can read like this (each begins with its sender's address); a marker that
    // the user has edited is an ordinary line from then on, and a new marker goes above it.
    return m_dropped > 0 && m_document.firstBlock().text() == droppedLinesMarker(m_dropped);
}

qsizetype History::lineCount() const {
    // An empty last block is the end of the line before it, not a line of its own.
    return m_document.blockCount() - (m_document.lastBlock().length() == 1 ? 1 : 0);
}

void History::appendLine(const QString& received) {
    QString text = received;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const qsizetype maxChars = m_bounds.maxBytes / 2;
    const qsizetype lines = countBreaks(text) + 1;
    const qsizetype markerChars = droppedLinesMarker(m_dropped + lines + lineCount()).size() + 1;

    // Received text is never edited by the user: its undo steps would only hold what the bounds drop.
    const bool undo = m_document.isUndoRedoEnabled();
    m_document.setUndoRedoEnabled(false);
    QTextCursor cursor(&m_document);
    cursor.beginEditBlock();

    const qsizetype marker = hasMarker() ? 1 : 0;
    const qsizetype oldLines = lineCount() - marker;
    qsizetype charsAfter = m_document.characterCount() + text.size() + 1;
    qsizetype linesAfter = lineCount() + lines;
    if (linesAfter > m_bounds.maxLines || charsAfter > maxChars) {
        // The oldest lines go first, with room for the marker line.
        const qsizetype oldMarkerChars = marker ? m_document.firstBlock().length() : 0;
        charsAfter += markerChars - oldMarkerChars;
        linesAfter += 1 - marker;
        qsizetype drop = 0;
        for (QTextBlock block = m_document.findBlockByNumber(int(marker));
             drop < oldLines && (linesAfter > m_bounds.maxLines || charsAfter > maxChars); block = block.next()) {
            charsAfter -= block.length();
            --linesAfter;
            ++drop;
        }
        if (linesAfter <= m_bounds.maxLines && charsAfter <= maxChars && drop < oldLines) {
            dropOldestLines(int(marker), drop);
        } else {
            // The new text alone passes a bound: everything older goes, and so do its own oldest
            // lines, before the box ever holds them. Its newest line always stays.
            qsizetype keep = qMin(lines, m_bounds.maxLines - 1);
            qsizetype start = startOfLastLines(text, keep);
            while (keep > 1 && text.size() - start + 2 + markerChars > maxChars)
                start = startOfLastLines(text, --keep);
            text.remove(0, start);
            m_dropped += oldLines + (lines - keep);
            cursor.select(QTextCursor::Document);
            cursor.removeSelectedText();
            cursor.setBlockFormat(QTextBlockFormat());
        }
        writeMarker(marker && m_document.characterCount() > 1);
    }
    insertShown(additionForNewLine(m_document.lastBlock().text(), text));

    cursor.endEditBlock();
    m_document.setUndoRedoEnabled(undo);
}

void History::dropOldestLines(int first, qsizetype lines) {
    m_dropped += lines;
    QTextCursor cursor(&m_document);
    cursor.setPosition(m_document.findBlockByNumber(first).position());
    cursor.setPosition(m_document.findBlockByNumber(first + int(lines)).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void History::writeMarker(bool replace) {
    QTextCursor cursor(&m_document);
    if (replace) {
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    } else if (m_document.characterCount() > 1) {
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.movePosition(QTextCursor::Start);
    }
    cursor.insertText(droppedLinesMarker(m_dropped), QTextCharFormat());
    if (m_document.blockCount() == 1) // the marker alone: the next line goes below it
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

void History::insertShown(const QString& addition) {
    QTextCursor cursor(&m_document);
    cursor.movePosition(QTextCursor::End);
    const QTextCharFormat plain;
    QTextCharFormat withBreaks;
    withBreaks.setProperty(kDisplayBreaksProperty, true);

    qsizetype flushed = 0; // addition[flushed, at) is plain text not yet inserted
    qsizetype at = 0;
    while (at < addition.size()) {
        if (endsRun(addition.at(at))) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < addition.size() && !endsRun(addition.at(end)))
            ++end;
        if (end - at > kLongestRun) {
            cursor.insertText(addition.mid(flushed, at - flushed), plain);
            // Pieces with a break after each; the last piece stays plain so that the marked
            // fragment holds no character of the text that could be taken for a display break.
            QString pieces;
            pieces.reserve((end - at) + (end - at) / kBreakPiece + 1);
            qsizetype piece = at;
            for (qsizetype next; (next = nextPieceEnd(addition, piece, end)) < end; piece = next) {
                pieces += QStringView(addition).mid(piece, next - piece);
                pieces += kDisplayBreak;
            }
            cursor.insertText(pieces, withBreaks);
            flushed = piece;
        }
        at = end;
    }
    cursor.insertText(addition.mid(flushed), plain);
}

QString History::text() const {
    QString text;
    text.reserve(m_document.characterCount());
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
        if (block != m_document.begin())
            text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QString part = fragment.text();
            if (fragment.charFormat().boolProperty(kDisplayBreaksProperty))
                part.remove(kDisplayBreak);
            // A break the user typed within a line (Shift+Enter) is a line break in the saved text.
            part.replace(QChar::LineSeparator, QLatin1Char('\n'));
            text += part;
        }
    }
    return text;
}

} // namespace messenger
