// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/Inbox.h"
#include "messenger/MessageText.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of what is allocated (its allocator bypasses mallinfo). Declared here:
// GCC's run-time exports it, but Debian ships its header only with clang's.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using messenger::Inbox;
using messenger::InboxBounds;

namespace {
constexpr qsizetype kMiB = 1024 * 1024;
const QString kPeer = QStringLiteral("10.78.0.2");

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

// What every text the inbox emits must be, whatever the peer sent: lines separated by "\n" alone,
// each after the first flagged with the true sender, no other control character but tab.
bool safeToShow(const QString& text, QString* why) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].startsWith(QStringLiteral("[10.78.0.2] "))) {
            *why = QStringLiteral("line %1 unflagged: %2").arg(i).arg(lines[i]);
            return false;
        }
    }
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7F && u <= 0x9F) || u == 0x061C || u == 0x200E ||
            u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029 ||
            u == 0xFDD0 || u == 0xFDD1) {
            *why = QStringLiteral("control U+%1 left").arg(uint(u), 4, 16, QLatin1Char('0'));
            return false;
        }
    }
    return true;
}

QStringList shown(const QSignalSpy& spy) {
    QStringList lines;
    for (const QList<QVariant>& call : spy)
        lines << call.at(0).toString();
    return lines;
}

// The bytes this process has allocated now, as its allocator counts them.
qsizetype allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return qsizetype(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qsizetype(info.uordblks + info.hblkhd);
#endif
}

// What an inbox with the real bounds shows for one whole message of the peer.
// A shown text with each over-long line joined again to the flagged lines that carry it on; every
// line is checked to be within the longest length.
QString withLongLinesJoined(const QString& text) {
    const QString flag = QStringLiteral("[10.78.0.2] ");
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString joined = lines.first();
    qsizetype previous = lines.first().size();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (previous == messenger::kLongestShownLine && lines[i].startsWith(flag))
            joined += QStringView(lines[i]).mid(flag.size());
        else
            joined += QLatin1Char('\n') + lines[i];
        previous = lines[i].size();
    }
    for (const QString& line : lines)
        QTest::qVerify(line.size() <= messenger::kLongestShownLine, "line.size() <= kLongestShownLine", "", __FILE__,
                       __LINE__);
    return joined;
}

QStringList shownForMessage(const QByteArray& message) {
    Inbox inbox;
    QSignalSpy lines(&inbox, &Inbox::messageArrived);
    inbox.opened(1, kPeer);
    inbox.received(1, message);
    inbox.closed(1);
    return shown(lines);
}
} // namespace

// The bounds of what the inbox holds; whole-message behaviour is tested on real sockets.
class TestInbox : public QObject {
    Q_OBJECT
private slots:
    // A message's text as the history shows it: one checked first line, every further line flagged
    // with the true sender, every control or direction character a visible placeholder.
    void shownText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("honest line, exactly as sent")
            << QByteArray("10.78.0.2\\PC7>hello, world\tand a tab") << "10.78.0.2\\PC7>hello, world\tand a tab";
        QTest::newRow("spoofed sender") << QByteArray("10.9.9.0\\BOSS>hi") << "[10.78.0.2] 10.9.9.0\\BOSS>hi";
        QTest::newRow("forged line after CR LF") << QByteArray("10.78.0.2\\PC7>hi\r\n10.9.9.0\\BOSS>forged")
                                                 << "10.78.0.2\\PC7>hi\n[10.78.0.2] 10.9.9.0\\BOSS>forged";
        QTest::newRow("forged line after LF") << QByteArray("10.78.0.2\\PC7>hi\n10.9.9.0\\BOSS>forged")
                                              << "10.78.0.2\\PC7>hi\n[10.78.0.2] 10.9.9.0\\BOSS>forged";
        QTest::newRow("forged line after CR") << QByteArray("10.78.0.2\\PC7>hi\r10.9.9.0\\BOSS>forged")
                                              << "10.78.0.2\\PC7>hi\n[10.78.0.2] 10.9.9.0\\BOSS>forged";
        QTest::newRow("forged own address on a later line")
            << QByteArray("10.9.9.0\\X>a\n\n10.78.0.2\\PC7>b\n\r\rc")
            << "[10.78.0.2] 10.9.9.0\\X>a\n[10.78.0.2] \n[10.78.0.2] 10.78.0.2\\PC7>b\n[10.78.0.2] \n[10.78.0.2] \n"
               "[10.78.0.2] c";
        QTest::newRow("break at the end ends the line") << QByteArray("10.78.0.2\\PC7>hi\r\n") << "10.78.0.2\\PC7>hi";
        QTest::newRow("only a break") << QByteArray("\n") << "[10.78.0.2] ";
        QTest::newRow("NUL, ESC sequences, BEL") << QByteArray("10.78.0.2\\PC7>a") + '\0' + "b\x1b[2K\x1b]0;title\x07"
                                                 << utf8("10.78.0.2\\PC7>a\u2400b\u241b[2K\u241b]0;title\u2407");
        QTest::newRow("every C0 control but tab and the breaks")
            << QByteArray("10.78.0.2\\P>\x01\x08\x0b\x0c\x0e\x1f\t")
            << utf8("10.78.0.2\\P>\u2401\u2408\u240b\u240c\u240e\u241f\t");
        QTest::newRow("DEL") << QByteArray("10.78.0.2\\P>a\x7f") << utf8("10.78.0.2\\P>a\u2421");
        QTest::newRow("C1 CSI and NEL in UTF-8") << QByteArray("10.78.0.2\\P>\xc2\x9b"
                                                               "2J\xc2\x85x\xc2\x80")
                                                 << "10.78.0.2\\P><U+009B>2J<U+0085>x<U+0080>";
        QTest::newRow("right-to-left override")
            << utf8("10.78.0.2\\P>\u202egnp.exe").toUtf8() << "10.78.0.2\\P><U+202E>gnp.exe";
        QTest::newRow("every direction control")
            << utf8("10.78.0.2\\P>\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069\u200e\u200f\u061c").toUtf8()
            << "10.78.0.2\\P><U+202A><U+202B><U+202C><U+202D><U+2066><U+2067><U+2068><U+2069><U+200E><U+200F><U+061C>";
        QTest::newRow("override before the sender")
            << utf8("\u202e2.0.87.01\\P>x").toUtf8() << "[10.78.0.2] <U+202E>2.0.87.01\\P>x";
        QTest::newRow("line and paragraph separators")
            << utf8("10.78.0.2\\P>a\u2028b\u2029c").toUtf8() << "10.78.0.2\\P>a<U+2028>b<U+2029>c";
        // The history's document breaks its paragraphs at these two as well (found by fuzz_inbox).
        QTest::newRow("the history's paragraph markers") << utf8("10.78.0.2\\P>a\ufdd010.9.9.0\\BOSS>b\ufdd1c").toUtf8()
                                                         << "10.78.0.2\\P>a<U+FDD0>10.9.9.0\\BOSS>b<U+FDD1>c";
        QTest::newRow("joiners and other letters stay")
            << utf8("10.78.0.2\\P>\u0645\u200c\u06cc \U0001F469\u200d\U0001F4BB").toUtf8()
            << utf8("10.78.0.2\\P>\u0645\u200c\u06cc \U0001F469\u200d\U0001F4BB");
        // A line longer than the history holds on one line goes on in flagged lines of that length.
        const qsizetype longest = messenger::kLongestShownLine;
        const QString head = QStringLiteral("10.78.0.2\\PC>");
        QTest::newRow("a line of the longest length stays whole")
            << (head + QString(longest - head.size(), 'L')).toUtf8() << head + QString(longest - head.size(), 'L');
        QTest::newRow("a longer line goes on in flagged lines")
            << (head + QString(2 * longest, 'L')).toUtf8()
            << head + QString(longest - head.size(), 'L') + "\n[10.78.0.2] " + QString(longest - 12, 'L') +
                   "\n[10.78.0.2] " + QString(head.size() + 12, 'L');
        const QString emoji = utf8("\U0001F600");
        QTest::newRow("a surrogate pair is never cut")
            << (head + QString(longest - head.size() - 1, 'L') + emoji).toUtf8()
            << head + QString(longest - head.size() - 1, 'L') + "\n[10.78.0.2] " + emoji;
        QTest::newRow("windows-1251 with controls") << QByteArray("10.78.0.2\\P>\xcf\xf0\x1b\r\n\xe8")
                                                    << utf8("10.78.0.2\\P>\u041f\u0440\u241b\n[10.78.0.2] \u0438");
    }
    void shownText() {
        QFETCH(QByteArray, message);
        QFETCH(QString, expected);
        const QStringList lines = shownForMessage(message);
        QCOMPARE(lines.size(), 1);
        const QString text = lines.at(0);
        QCOMPARE(text, expected);
        QString why;
        QVERIFY2(safeToShow(text, &why), qPrintable(why));
    }

    // A message over the bound is shown in lines of the bound as it arrives, the rest at its end;
    // a cut never splits a UTF-8 character.
    void longMessageInLinesOfTheBound_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QList<qsizetype>>("lineBytes");
        const QByteArray head = "10.78.0.2\\PC>";
        QByteArray ascii = head + QByteArray(2 * kMiB + kMiB / 2 - head.size(), 'a');
        QTest::newRow("2.5 MiB") << ascii << QList<qsizetype>{kMiB, kMiB, kMiB / 2};
        QByteArray straddling = head + QByteArray(kMiB - head.size() - 1, 'a') + QString::fromUtf8("Ж").toUtf8() + "z";
        QTest::newRow("character on the cut") << straddling << QList<qsizetype>{kMiB - 1, 3};
        // Every place a cut can fall inside a 3- and a 4-byte character: all of it goes on to the next
        // line.
        for (const QByteArray& character : {QByteArray("\xE2\x82\xAC"), QByteArray("\xF0\x9F\x98\x80")}) {
            for (qsizetype before = 1; before < character.size(); ++before) {
                QTest::addRow("%d-byte character, %d before the cut", int(character.size()), int(before))
                    << head + QByteArray(kMiB - head.size() - before, 'a') + character + "z"
                    << QList<qsizetype>{kMiB - before, character.size() + 1};
            }
        }
        QTest::newRow("exactly the bound") << head + QByteArray(kMiB - head.size(), 'a') << QList<qsizetype>{kMiB};
    }
    void longMessageInLinesOfTheBound() {
        QFETCH(QByteArray, message);
        QFETCH(QList<qsizetype>, lineBytes);
        Inbox inbox;
        QSignalSpy lines(&inbox, &Inbox::messageArrived);
        inbox.opened(1, kPeer);
        for (qsizetype at = 0; at < message.size(); at += 64 * 1024)
            inbox.received(1, message.mid(at, 64 * 1024));
        QCOMPARE(lines.size(), lineBytes.size() - (message.size() % kMiB ? 1 : 0)); // all but the tail, at once
        QVERIFY(inbox.bytesHeld() < kMiB);
        inbox.closed(1);

        QStringList parts = shown(lines);
        QCOMPARE(parts.size(), lineBytes.size());
        QVERIFY(parts.first().startsWith("10.78.0.2\\PC>"));
        QString joined;
        for (int i = 0; i < parts.size(); ++i) {
            QString part = withLongLinesJoined(parts[i]);
            if (i > 0) {
                // Lines after the first do not begin with their sender, so they show the true one.
                QVERIFY(part.startsWith("[10.78.0.2] "));
                part.remove(0, 12);
            }
            QCOMPARE(part.toUtf8().size(), lineBytes[i]);
            joined += part;
        }
        QCOMPARE(joined.toUtf8(), message);
        QCOMPARE(inbox.bytesHeld(), 0);
    }

    // The parts of a long message are lines of the history: each is flagged, and a line break on
    // a cut ends the part's line without adding an empty one.
    void continuationParts_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");
        const QByteArray head = "10.78.0.2\\PC>";
        const QByteArray fill(kMiB - head.size() - 1, 'a');
        const QString text = QString::fromLatin1(head + fill);
        QTest::newRow("CR LF on the cut")
            << head + fill + "\r\n10.78.0.2\\PC>next" << QStringList{text, "[10.78.0.2] 10.78.0.2\\PC>next"};
        QTest::newRow("LF before the cut")
            << head + fill + "\n10.78.0.2\\PC>next" << QStringList{text, "[10.78.0.2] 10.78.0.2\\PC>next"};
        QTest::newRow("forged sender after the cut")
            << head + fill + "b10.9.9.0\\BOSS>x\ny"
            << QStringList{text + "b", "[10.78.0.2] 10.9.9.0\\BOSS>x\n[10.78.0.2] y"};
        QTest::newRow("only the LF of a cut CR LF") << head + fill + "\r\n" << QStringList{text};
    }
    void continuationParts() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
        QStringList actual = shownForMessage(message);
        for (QString& text : actual)
            text = withLongLinesJoined(text);
        QCOMPARE(actual, expected);
    }

    // Many half-sent messages together are bounded too: above the total, the one holding most is
    // shown as it stands.
    void bytesHeldTogetherAreBounded() {
        Inbox inbox(InboxBounds{kMiB, 250});
        QSignalSpy lines(&inbox, &Inbox::messageArrived);
        const QByteArray head = "10.78.0.2\\X>";
        for (Inbox::ConnectionId id : {1, 2, 3})
            inbox.opened(id, kPeer);
        inbox.received(1, head + QByteArray(80 - head.size(), 'a'));
        inbox.received(2, head + QByteArray(100 - head.size(), 'b'));
        QVERIFY(lines.isEmpty());
        inbox.received(3, head + QByteArray(90 - head.size(), 'c'));
        QCOMPARE(shown(lines), QStringList{head + QByteArray(100 - head.size(), 'b')});
        QCOMPARE(inbox.bytesHeld(), 170);
        inbox.closed(2); // nothing more came on it
        inbox.closed(1);
        inbox.closed(3);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(inbox.bytesHeld(), 0);
    }

    // What the buffers take is bounded by what they hold, not by what passed through them: a
    // connection whose long part was shown gives its room back while it stays open, and the total
    // room of all open connections, spare room included, stays within the budget.
    void memoryFollowsWhatIsHeld_data() {
        QTest::addColumn<int>("connections");
        QTest::addColumn<qsizetype>("firstBytes"); // sent first, then the rest after every connection's first
        QTest::addColumn<qsizetype>("restBytes");
        QTest::addColumn<qsizetype>("maxHeldAtEnd");
        // Each connection: one byte, a pause, then a part of the bound and more; all stay open.
        QTest::newRow("part shown, connections stay open")
            << 300 << qsizetype(1) << qsizetype(64 * 1024) << qsizetype(300);
        // Half-sent messages: each holds 40 KiB, together more than the budget.
        QTest::newRow("half-sent messages over the budget")
            << 300 << qsizetype(1) << qsizetype(40 * 1024) << qsizetype(1024 * 1024);
    }
    void memoryFollowsWhatIsHeld() {
        QFETCH(int, connections);
        QFETCH(qsizetype, firstBytes);
        QFETCH(qsizetype, restBytes);
        QFETCH(qsizetype, maxHeldAtEnd);
        const InboxBounds bounds{64 * 1024, 1024 * 1024};
        const qsizetype piece = 3000; // an odd size, so that doubling leaves spare room
        const QByteArray chunk(piece, 'a');
        {
            Inbox inbox(bounds);
            qsizetype shownLines = 0;
            connect(&inbox, &Inbox::messageArrived, this, [&] { ++shownLines; });
            const qsizetype before = allocatedBytes();
            qsizetype peakHeld = 0;
            qsizetype peakAllocated = 0;
            for (int id = 1; id <= connections; ++id) {
                inbox.opened(id, kPeer);
                inbox.received(id, QByteArray(firstBytes, 'a'));
            }
            for (int id = 1; id <= connections; ++id) {
                for (qsizetype sent = 0; sent < restBytes; sent += piece)
                    inbox.received(id, chunk.left(qMin(piece, restBytes - sent)));
                peakHeld = qMax(peakHeld, inbox.bytesHeld());
                peakAllocated = qMax(peakAllocated, allocatedBytes() - before);
            }
            QVERIFY2(peakHeld <= bounds.maxBytesHeld, qPrintable(QString::number(peakHeld)));
            QVERIFY2(inbox.bytesHeld() <= maxHeldAtEnd, qPrintable(QString::number(inbox.bytesHeld())));
            // The budget plus one connection's buffer and the bookkeeping of the connections.
            const qsizetype allowed = bounds.maxBytesHeld + 2 * bounds.maxBytesPerConnection + connections * 1024;
            QVERIFY2(peakAllocated <= allowed,
                     qPrintable(QStringLiteral("%1 bytes allocated, %2 allowed").arg(peakAllocated).arg(allowed)));
            QVERIFY(shownLines > 0);
            for (int id = 1; id <= connections; ++id)
                inbox.closed(id);
            QCOMPARE(inbox.bytesHeld(), 0);
        }
    }
};

PLATFORM_TEST_MAIN(TestInbox)
#include "tst_transport_inbox.moc"
