// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/History.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace messenger {

namespace {

// What a block of the history is, kept as its user state: a line of sender n (2n + 2) or the line
// that tells what sender n left out (2n + 3). Lines the user typed keep the state -1.
int lineState(int sender) {
    return 2 * sender + 2;
}
int markerState(int sender) {
    return 2 * sender + 3;
}
int senderOfState(int state) {
    return state >= 2 ? (state - 2) / 2 : -1;
}

// The characters at which inserted text starts a new block. CR LF is one break; the document
// turns each of the others into one as well.
bool isBlockBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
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

QString leftOutMarker(const QString& sender, qsizetype lines, qsizetype characters) {
    const QString who = sender.isEmpty() ? QStringLiteral("a sender without an address") : sender;
    return QStringLiteral("*** %1 %2 (%3 characters) from %4 left out ***")
        .arg(lines)
        .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
        .arg(characters)
        .arg(who);
}

QString senderOf(const QString& text) {
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype end = text.indexOf(QLatin1String("] "));
        if (end > 0)
            return text.mid(1, end - 1);
    }
    const qsizetype separator = text.indexOf(QLatin1Char('\\'));
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (separator < 0 || (lineEnd >= 0 && lineEnd < separator))
        return {};
    return text.left(separator);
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

int History::senderId(const QString& sender) {
    const auto it = m_senderIds.constFind(sender);
    if (it != m_senderIds.constEnd())
        return *it;
    const int id = int(m_senders.size());
    m_senderIds.insert(sender, id);
    m_senders.append(sender);
    m_held.append(Held{});
    return id;
}

QString History::cutToShare(const QString& text, const QString& sender) const {
    const qsizetype maxLines = qMax<qsizetype>(m_bounds.maxLinesPerSender, 2);
    const qsizetype maxChars = qMax<qsizetype>(m_bounds.maxBytesPerSender / 2, 2);
    const qsizetype lines = countBreaks(text) + 1;
    if (lines <= maxLines && text.size() + 1 <= maxChars)
        return text;
    // The first lines that leave room for the marker line (a line of about 80 characters).
    const qsizetype markerRoom = 128;
    qsizetype keepLines = 0;
    qsizetype keepChars = 0;
    for (qsizetype at = 0; at < text.size() && keepLines < maxLines - 1;) {
        qsizetype end = at;
        while (end < text.size() && !isBlockBreak(text.at(end)))
            ++end;
        if (end + 1 > maxChars - markerRoom) {
            // A line larger than the share keeps its beginning, cut between two characters.
            if (keepLines == 0) {
                keepChars = qMax<qsizetype>(maxChars - markerRoom, 1);
                if (text.at(keepChars - 1).isHighSurrogate())
                    --keepChars;
                keepLines = 1;
            }
            break;
        }
        ++keepLines;
        keepChars = end;
        at = end + 1;
    }
    const QString kept = text.left(keepChars);
    const qsizetype leftOutLines = lines - keepLines;
    // A line cut inside counts as left out as well.
    const qsizetype leftOut =
        leftOutLines + (keepChars < text.size() && (keepChars == 0 || !isBlockBreak(text.at(keepChars))) ? 1 : 0);
    return kept + QLatin1Char('\n') + leftOutMarker(sender, leftOut, text.size() - keepChars);
}

void History::forget(const QTextBlock& block) {
    const int sender = senderOfState(block.userState());
    if (sender < 0 || sender >= m_held.size() || block.userState() != lineState(sender))
        return;
    m_held[sender].lines -= 1;
    m_held[sender].chars -= block.length();
}

void History::makeRoomForSender(int id, qsizetype lines, qsizetype chars) {
    const qsizetype maxLines = m_bounds.maxLinesPerSender;
    const qsizetype maxChars = m_bounds.maxBytesPerSender / 2;
    Held& held = m_held[id];
    if (held.lines + lines <= maxLines && held.chars + chars <= maxChars)
        return;
    // The counts may be stale when the user has deleted lines: they are taken afresh on the way.
    // Lines go down to three quarters of the share, so that a burst of small messages costs one
    // pass over the history now and then, not one per message.
    const qsizetype targetLines = qMax<qsizetype>(maxLines * 3 / 4 - lines, 0);
    const qsizetype targetChars = qMax<qsizetype>(maxChars * 3 / 4 - chars, 0);
    qsizetype ownLines = 0;
    qsizetype ownChars = 0;
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
        if (block.userState() == lineState(id)) {
            ++ownLines;
            ownChars += block.length();
        }
    }
    qsizetype dropLines = 0;
    qsizetype dropChars = 0;
    QList<std::pair<int, int>> runs; // block numbers [first, last] of each run of lines that go
    QTextBlock marker;
    for (QTextBlock block = m_document.begin();
         block.isValid() && (ownLines - dropLines > targetLines || ownChars - dropChars > targetChars);
         block = block.next()) {
        if (block.userState() == markerState(id)) {
            marker = block;
        } else if (block.userState() == lineState(id)) {
            ++dropLines;
            dropChars += block.length();
            if (!runs.isEmpty() && runs.last().second == block.blockNumber() - 1)
                runs.last().second = block.blockNumber();
            else
                runs.append({block.blockNumber(), block.blockNumber()});
        }
    }
    held.lines = ownLines - dropLines;
    held.chars = ownChars - dropChars;
    if (runs.isEmpty())
        return;
    held.leftOutLines += dropLines;
    held.leftOutChars += dropChars;
    const QString text = leftOutMarker(m_senders[id], held.leftOutLines, held.leftOutChars);

    // From the last run to the first, so that the block numbers of the runs before stay as they were.
    QTextCursor cursor(&m_document);
    for (qsizetype i = runs.size() - 1; i >= 0; --i) {
        const QTextBlock first = m_document.findBlockByNumber(runs[i].first);
        const QTextBlock last = m_document.findBlockByNumber(runs[i].second);
        cursor.setPosition(first.position());
        if (i == 0 && !marker.isValid()) {
            // The first run becomes the marker line.
            cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
            cursor.insertText(text);
            cursor.block().setUserState(markerState(id));
        } else {
            cursor.setPosition(last.next().isValid() ? last.next().position() : last.position() + last.length() - 1,
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    if (marker.isValid()) {
        cursor.setPosition(marker.position());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }
}

void History::appendLine(const QString& received) {
    QString text = received;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString sender = senderOf(text);
    const int id = senderId(sender);
    text = cutToShare(text, sender);
    const qsizetype maxChars = m_bounds.maxBytes / 2;
    const qsizetype lines = countBreaks(text) + 1;
    const qsizetype markerChars = droppedLinesMarker(m_dropped + lines + lineCount()).size() + 1;

    // Received text is never edited by the user: its undo steps would only hold what the bounds drop.
    // Nor is it one edit block: the document would report the lines dropped at the top and those
    // added at the end as one change of everything between them, and a screen reader would be sent
    // the whole history, removed and inserted, with every message. Each change is reported alone,
    // with only what it removes or adds.
    const bool undo = m_document.isUndoRedoEnabled();
    m_document.setUndoRedoEnabled(false);
    QTextCursor cursor(&m_document);

    makeRoomForSender(id, lines, text.size() + 1);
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
            for (Held& held : m_held)
                held.lines = held.chars = 0;
        }
        writeMarker(marker && m_document.characterCount() > 1);
    }
    // The new lines start in the last block when it is empty, else in a block of their own.
    const int firstNew = m_document.lastBlock().blockNumber() + (m_document.lastBlock().length() == 1 ? 0 : 1);
    insertShown(additionForNewLine(m_document.lastBlock().text(), text));
    Held& held = m_held[id];
    for (QTextBlock block = m_document.findBlockByNumber(firstNew); block.isValid() && block != m_document.lastBlock();
         block = block.next()) {
        block.setUserState(lineState(id));
        ++held.lines;
        held.chars += block.length();
    }
    m_document.setUndoRedoEnabled(undo);
}

void History::dropOldestLines(int first, qsizetype lines) {
    m_dropped += lines;
    QTextBlock block = m_document.findBlockByNumber(first);
    for (qsizetype i = 0; i < lines && block.isValid(); ++i, block = block.next())
        forget(block);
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
    cursor.insertText(addition, QTextCharFormat());
}

QString History::textFrom(int firstBlock) const {
    const QTextBlock first = m_document.findBlockByNumber(firstBlock);
    QString text;
    text.reserve(m_document.characterCount() - first.position());
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first)
            text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QString part = fragment.text();
            // A break the user typed within a line (Shift+Enter) is a line break in the saved text.
            part.replace(QChar::LineSeparator, QLatin1Char('\n'));
            text += part;
        }
    }
    return text;
}

} // namespace messenger
