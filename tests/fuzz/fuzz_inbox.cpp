// SPDX-License-Identifier: GPL-3.0-or-later
// The receive path under a hostile peer: the bytes of one connection, cut into pieces that the
// input chooses, go through the inbox and into a history document the way the messenger window
// adds them. Whatever the bytes, every line shown must name the connection's true peer, and what
// is held and shown stays bounded by what came in.
//
// Input layout:
//   byte 0   the peer address (an index into kPeers)
//   byte 1   bits 0-5: 0 for the real bounds, else the bytes after which a long message is shown
//            in lines (1 to 63), so that short inputs reach the continuation lines;
//            bits 6-7: what the window's handler does at the first line it shows (nothing,
//            the connection ends, the listener stops) - the inbox must cope with that re-entry
//   byte 2   0 for the real total bound, else the total bytes held before the inbox shows what
//            it holds (1 to 255)
//   then     pieces: a length byte N, then N bytes of the connection (fewer at the end of the
//            input); the length byte 0xFF ends the connection there instead. The connection ends
//            after the last piece anyway.
//
// Every text shown is laid out as the history box lays it out (a box of the window's size), and
// the time it takes is measured: a text whose layout takes over 1 s is a finding, as that is how
// long the window would not answer. Each input's slowest text is printed when it is the slowest so
// far; FUZZ_PRINT_LAYOUT=1 prints it for every input. (Not the sum over an input: an input of
// thousands of short lines sums to a few hundred ms, more on a loaded machine, without any one
// of them being slow.)

#include "messenger/History.h"
#include "messenger/HistoryLayout.h"
#include "messenger/Inbox.h"
#include "messenger/MessageText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Lines after the first of a message carry the "[true-ip] " flag, and control, direction and
// line-separating characters are shown as visible placeholders. Off (-D...=0), only the rules that
// held before the receive path did both are checked.
#ifndef CHECK_EVERY_LINE_FLAGGED_AND_NO_CONTROLS
#define CHECK_EVERY_LINE_FLAGGED_AND_NO_CONTROLS 1
#endif

namespace {

const QString kPeers[] = {
    QStringLiteral("10.78.0.2"),   QStringLiteral("127.0.0.1"), QStringLiteral("10.9.9.0"),
    QStringLiteral("192.168.1.7"), QStringLiteral("1.2.3.4"),   QStringLiteral("255.255.255.255"),
};

constexpr messenger::Inbox::ConnectionId kConnection = 7;

// Placeholders may spell a character in more than one character of their own.
constexpr qsizetype kMaxShownCharsPerByte = CHECK_EVERY_LINE_FLAGGED_AND_NO_CONTROLS ? 8 : 1;

enum class HandlerAction { Nothing, EndConnection, StopListener };

bool beginsWithSender(QStringView line, const QString& peer) {
    const QString flag = QLatin1Char('[') + peer + QStringLiteral("] ");
    return line.startsWith(flag) || (line.startsWith(peer) && line.mid(peer.size()).startsWith(u'\\'));
}

// Characters that break, reorder or hide a line when shown: every one of them must have become a
// placeholder. "\n" itself separates lines and is checked apart; a tab stays.
bool disguisesLine(char16_t c) {
    if (c < 0x20)
        return c != u'\t';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0x2028: // line separator: a new line inside one paragraph
    case 0x2029: // paragraph separator: a new paragraph of the history
    case 0xFDD0: // the history document's frame markers: each starts a new paragraph there
    case 0xFDD1:
        return true;
    default:
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

constexpr qint64 kLongestLayoutNs = 1'000'000'000;

struct Run {
    Run() { box.setGeometry(0, 0, 289, 145); } // the window's history box
    QString peer;
    messenger::HistoryBox box;
    messenger::History history{*box.document()};
    qint64 slowestTextLayoutNs = 0;
    QStringList shown;
    qsizetype bytesIn = 0;
    bool connectionOpen = true;
};

void checkShownText(const Run& run, const QString& text) {
    FUZZ_CHECK(!text.isEmpty(), "an empty line was shown");
    FUZZ_CHECK(beginsWithSender(text, run.peer), "a line does not begin with its true sender: " << fuzz::escaped(text));
#if CHECK_EVERY_LINE_FLAGGED_AND_NO_CONTROLS
    const QString flag = QLatin1Char('[') + run.peer + QStringLiteral("] ");
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        FUZZ_CHECK(lines[i].startsWith(flag), "line " << i << " of a message is not flagged: " << fuzz::escaped(text));
    for (const QChar c : text)
        FUZZ_CHECK(c == u'\n' || !disguisesLine(c.unicode()),
                   "character U+" << Qt::hex << uint(c.unicode()) << " was shown as itself: " << fuzz::escaped(text));
#endif
}

// The lines a shown text added to the history (from its block on), as the window shows them and
// saves them. Only these are read: reading the whole history at every line would make an input
// of many short lines cost its square.
void checkHistoryLines(const Run& run, int firstNewBlock) {
    const QString flag = QLatin1Char('[') + run.peer + QStringLiteral("] ");
    // The history ends every line with a break, so its last line is the empty one after it.
    const QStringList lines = run.history.textFrom(firstNewBlock).split(u'\n');
    const qsizetype lastLine = lines.size() - 1;
    FUZZ_CHECK(lines.last().isEmpty(), "the history does not end with a line break");
    FUZZ_CHECK(lastLine > 0, "a shown text added no line to the history");
    for (qsizetype n = 0; n < lastLine; ++n) {
        const QString& line = lines[n];
        if (n == 0)
            FUZZ_CHECK(beginsWithSender(line, run.peer),
                       "a history line does not begin with its sender: " << fuzz::escaped(line));
#if CHECK_EVERY_LINE_FLAGGED_AND_NO_CONTROLS
        else
            FUZZ_CHECK(line.startsWith(flag), "a later history line is not flagged: " << fuzz::escaped(line));
        for (const QChar c : line)
            FUZZ_CHECK(!disguisesLine(c.unicode()),
                       "history line holds U+" << Qt::hex << uint(c.unicode()) << ": " << fuzz::escaped(line));
#else
        Q_UNUSED(flag);
#endif
    }
}

// A whole message that arrived in one line, in valid UTF-8, with nothing in it to disguise and
// naming its true sender is shown exactly as sent.
void checkHonestMessage(const Run& run, const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError() || !text.startsWith(run.peer + QLatin1Char('\\')))
        return;
    for (const QChar c : text) {
        if (c == u'\n' || disguisesLine(c.unicode()))
            return;
    }
    // A line longer than the history holds on one line goes on in lines that begin with the flag.
    QString joined = run.shown.value(0);
    for (const QString& line : joined.split(u'\n'))
        FUZZ_CHECK(line.size() <= messenger::kLongestShownLine, "a shown line holds " << line.size() << " characters");
    joined.remove(QLatin1Char('\n') + messenger::senderFlag(run.peer));
    FUZZ_CHECK(run.shown.size() == 1 && joined == text,
               "an honest message was not shown as sent: " << fuzz::escaped(text)
                                                           << " shown: " << fuzz::escaped(run.shown.join(u'|')));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    Run run;
    run.peer = kPeers[data[0] % std::size(kPeers)];
    messenger::InboxBounds bounds;
    if (const int perConnection = data[1] & 0x3F)
        bounds.maxBytesPerConnection = perConnection;
    if (data[2] != 0)
        bounds.maxBytesHeld = data[2];
    auto action = HandlerAction(std::min(data[1] >> 6, 2));

    messenger::Inbox inbox(bounds);
    QObject::connect(&inbox, &messenger::Inbox::messageArrived, [&](const QString& text) {
        checkShownText(run, text);
        run.shown << text;
        QTextDocument& document = *run.box.document();
        // The history ends with an empty block after its last line break: the text begins there.
        const int firstNewBlock = document.blockCount() - 1;
        QElapsedTimer timer;
        timer.start();
        run.history.appendLine(text);
        // Every block the text added, laid out as the box lays out what it shows.
        for (QTextBlock block = document.findBlockByNumber(firstNewBlock); block.isValid(); block = block.next())
            document.documentLayout()->blockBoundingRect(block);
        run.slowestTextLayoutNs = qMax(run.slowestTextLayoutNs, timer.nsecsElapsed());
        checkHistoryLines(run, firstNewBlock);
        // The handler may stop the listener or end the connection while the inbox is still at work.
        if (action == HandlerAction::EndConnection)
            inbox.closed(kConnection);
        else if (action == HandlerAction::StopListener)
            inbox.clear();
        if (action != HandlerAction::Nothing)
            run.connectionOpen = false;
        action = HandlerAction::Nothing;
    });

    inbox.opened(kConnection, run.peer);
    QByteArray sent;
    std::size_t at = 3;
    while (at < size && run.connectionOpen) {
        const std::size_t length = data[at++];
        if (length == 0xFF)
            break;
        const std::size_t taken = std::min(length, size - at);
        const QByteArray piece(reinterpret_cast<const char*>(data + at), qsizetype(taken));
        at += taken;
        sent += piece;
        run.bytesIn += piece.size();
        inbox.received(kConnection, piece);
        // Held memory stays inside both bounds, so that a peer cannot grow it. A connection's room
        // may reach its bound exactly (it grows up to it), its bytes never: at the bound a part is shown.
        FUZZ_CHECK(inbox.bytesHeld() <= bounds.maxBytesPerConnection || !run.connectionOpen,
                   "the inbox holds " << inbox.bytesHeld() << " bytes of one connection");
        FUZZ_CHECK(inbox.bytesHeld() <= bounds.maxBytesHeld, "the inbox holds " << inbox.bytesHeld() << " bytes");
    }
    inbox.closed(kConnection);
    FUZZ_CHECK(inbox.bytesHeld() == 0, "the inbox holds " << inbox.bytesHeld() << " bytes after the connection ended");

    FUZZ_CHECK(run.bytesIn > 0 || run.shown.isEmpty(), "a connection that carried nothing showed a line");
    qsizetype shownChars = 0;
    for (const QString& text : run.shown)
        shownChars += text.size();
    const qsizetype flagChars = run.peer.size() + 3;
    // Every line of a shown text may carry a flag; a text has no more lines than it has characters.
    const qsizetype bound = run.bytesIn * (kMaxShownCharsPerByte + flagChars) + run.shown.size() * flagChars;
    FUZZ_CHECK(shownChars <= bound, "shown " << shownChars << " characters for " << run.bytesIn << " bytes");
    if (!CHECK_EVERY_LINE_FLAGGED_AND_NO_CONTROLS)
        FUZZ_CHECK(shownChars <= run.bytesIn + run.shown.size() * flagChars,
                   "shown " << shownChars << " characters for " << run.bytesIn << " bytes");

    static qint64 slowestNs = 0;
    static const bool printEach = qEnvironmentVariableIntValue("FUZZ_PRINT_LAYOUT") != 0;
    if (printEach || run.slowestTextLayoutNs > slowestNs) {
        slowestNs = qMax(slowestNs, run.slowestTextLayoutNs);
        std::fprintf(stderr, "layout: %.3f ms for one text of an input of %lld bytes%s\n",
                     run.slowestTextLayoutNs / 1e6, static_cast<long long>(run.bytesIn),
                     run.slowestTextLayoutNs >= slowestNs ? " (slowest so far)" : "");
    }
    FUZZ_CHECK(run.slowestTextLayoutNs < kLongestLayoutNs, "laying out one text took " << run.slowestTextLayoutNs / 1e6
                                                                                       << " ms (an input of "
                                                                                       << run.bytesIn << " bytes)");

    const bool shownWhole = sent.size() < bounds.maxBytesPerConnection && sent.size() <= bounds.maxBytesHeld;
    if (shownWhole && run.bytesIn > 0)
        checkHonestMessage(run, sent);
    return 0;
}
