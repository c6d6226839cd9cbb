// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/MessageSender.h"
#include "messenger/MessageServer.h"
#include "messenger/MessageText.h"
#include "platform/core/NativeSocket.h"
#include "platform/core/OutgoingConnection.h"
#include "tests/messenger/FakeResolver.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/NoFreeDescriptors.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using messenger::MessageSender;
using messenger::MessageServer;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

bool isAscii(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The messenger's listener on a free port, with the lines it shows.
struct Receiver {
    explicit Receiver(messenger::InboxBounds bounds = {})
        : server(bounds) {
        server.open(0);
        QObject::connect(&server, &MessageServer::messageReceived, [this](const QString& line) {
            if (soundMs > 0)
                QThread::msleep(soundMs); // the arrival sound holds the thread, as the real one does
            lines << line;
        });
    }
    quint16 port() const { return server.port(); }

    MessageServer server;
    QStringList lines;
    int soundMs = 0;
};

// Blocking peers that run beside the event loop, which the listener needs while they send.
class Peers {
public:
    ~Peers() { join(); }
    void run(std::function<void()> body) { m_threads.emplace_back(std::move(body)); }
    void join() {
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    std::vector<std::thread> m_threads;
};

QByteArrayList bytewise(const QByteArray& message) {
    QByteArrayList pieces;
    for (char c : message)
        pieces << QByteArray(1, c);
    return pieces;
}

// A name server that answers no question until it is let go, whatever the name; it counts the
// questions it was asked. Each Tag has a state of its own, so that each test gets a fresh one.
template <int Tag> struct HeldResolver {
    static inline std::mutex mutex;
    static inline std::condition_variable answer;
    static inline bool released = false;
    static inline std::atomic<int> asked{0};

    static platform::LookupResult resolve(const QByteArray&) {
        ++asked;
        std::unique_lock lock(mutex);
        answer.wait(lock, [] { return released; });
        platform::LookupResult result;
        result.found = true;
        result.ipv4 = 0x7F000001; // 127.0.0.1
        return result;
    }
    static void release() {
        {
            const std::lock_guard lock(mutex);
            released = true;
        }
        answer.notify_all();
    }
};

using HangingResolver = HeldResolver<0>;
using StuckResolver = HeldResolver<1>;

} // namespace

class TestTransport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { platform::raiseOpenFileLimit(); }

    // What goes on the wire: the address of this connection, "\", the host name, ">", the text, all
    // in Windows-1251, which Windows peers read, when it has every character, else in UTF-8. Another
    // Quorrel shows the text as typed, whichever it was.
    void sendWritesWholeMessage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("textOnWire");
        QTest::newRow("plain") << "hello" << QByteArray("hello");
        QTest::newRow("empty text") << "" << QByteArray();
        QTest::newRow("backslash and >") << "a\\b>c\\" << QByteArray("a\\b>c\\");
        QTest::newRow("russian in windows-1251")
            << QString::fromUtf8("Привет") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2");
        QTest::newRow("russian with «»—№ in windows-1251") << QString::fromUtf8("«Ёлка» №2 — ок")
                                                           << QByteArray("\xab\xa8\xeb\xea\xe0\xbb \xb9"
                                                                         "2 \x97 \xee\xea");
        QTest::newRow("an emoji: all in UTF-8")
            << QString::fromUtf8("Привет 🙂")
            << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x99\x82");
        QTest::newRow("chinese: all in UTF-8")
            << QString::fromUtf8("你好, мир") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd, \xd0\xbc\xd0\xb8\xd1\x80");
        // In Windows-1251 "Её" is C5 B8, which reads as UTF-8 "Ÿ".
        QTest::newRow("windows-1251 that reads as UTF-8: in UTF-8")
            << QString::fromUtf8("Её") << QByteArray("\xd0\x95\xd1\x91");
        QTest::newRow("3 MiB, written whole") << QString(3 * kMiB, QLatin1Char('x')) << QByteArray(3 * kMiB, 'x');
    }
    void sendWritesWholeMessage() {
        QFETCH(QString, text);
        QFETCH(QByteArray, textOnWire);
        const QByteArray hostName = platform::localHostName();
        if (!isAscii(hostName))
            QSKIP("the expected header assumes an ASCII host name, as the system's own tools set");
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        MessageSender sender(listener.serverPort());
        sender.send(QStringLiteral("127.0.0.1"), text);

        QTRY_VERIFY(listener.hasPendingConnections());
        QTcpSocket* peer = listener.nextPendingConnection();
        QByteArray received;
        connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, 10000);
        received += peer->readAll();
        const QByteArray expected = "127.0.0.1\\" + hostName + '>' + textOnWire;
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        QTRY_COMPARE(sender.openConnections(), 0);

        // Quorrel to Quorrel, with room for the longest text in one line.
        Receiver quorrel(messenger::InboxBounds{4 * kMiB, 64 * kMiB});
        MessageSender toQuorrel(quorrel.port());
        toQuorrel.send(QStringLiteral("127.0.0.1"), text);
        const QString typed = QStringLiteral("127.0.0.1\\") + QString::fromLatin1(hostName) + QLatin1Char('>') + text;
        QTRY_COMPARE_WITH_TIMEOUT(quorrel.lines.size(), 1, 10000);
        // A line longer than the history holds on one line goes on in lines flagged with the sender.
        QString shown = quorrel.lines.first();
        for (const QString& line : shown.split(QLatin1Char('\n')))
            QVERIFY(line.size() <= messenger::kLongestShownLine);
        shown.replace(QStringLiteral("\n[127.0.0.1] "), QString());
        QVERIFY(shown == typed);
        QTRY_COMPARE(toQuorrel.openConnections(), 0);
    }

    // The host name counts as part of the message: one encoding for the whole. A name that is not
    // valid UTF-8, the system's encoding, keeps its bytes, and its message goes as before, in UTF-8.
    void composeChoosesOneEncodingForTheWhole_data() {
        QTest::addColumn<QByteArray>("hostName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("message");
        const QByteArray pk = QString::fromUtf8("ПК").toUtf8();
        QTest::newRow("cyrillic name, ASCII text") << pk << "hi" << QByteArray("10.0.0.7\\\xcf\xca>hi");
        QTest::newRow("cyrillic name, russian text")
            << pk << QString::fromUtf8("да") << QByteArray("10.0.0.7\\\xcf\xca>\xe4\xe0");
        QTest::newRow("cyrillic name, an emoji")
            << pk << QString::fromUtf8("🙂") << "10.0.0.7\\" + pk + ">\xf0\x9f\x99\x82";
        QTest::newRow("chinese name, russian text") << QString::fromUtf8("电脑").toUtf8() << QString::fromUtf8("да")
                                                    << "10.0.0.7\\" + QString::fromUtf8("电脑>да").toUtf8();
        QTest::newRow("name not valid UTF-8, russian text")
            << QByteArray("\xcf\xca") << QString::fromUtf8("да") << QByteArray("10.0.0.7\\\xcf\xca>\xd0\xb4\xd0\xb0");
        QTest::newRow("name not valid UTF-8, ASCII text")
            << QByteArray("PC\xff") << "hi" << QByteArray("10.0.0.7\\PC\xff>hi");
    }
    void composeChoosesOneEncodingForTheWhole() {
        QFETCH(QByteArray, hostName);
        QFETCH(QString, text);
        QFETCH(QByteArray, message);
        QCOMPARE(messenger::composeMessage(QStringLiteral("10.0.0.7"), hostName, text).toHex(' '), message.toHex(' '));
    }

    // Whatever pieces TCP makes of it, one connection is one line; a connection with nothing
    // shows nothing.
    void receptions_data() {
        QTest::addColumn<QList<QByteArrayList>>("connections");
        QTest::addColumn<QStringList>("lines");
        const QByteArray hello = "127.0.0.1\\PC7>hello";
        QTest::newRow("1-byte writes with pauses") << QList<QByteArrayList>{bytewise(hello)} << QStringList{hello};
        QTest::newRow("two messages") << QList<QByteArrayList>{{"127.0.0.1\\A>one"}, {"127.0.0.1\\B>two"}}
                                      << QStringList{"127.0.0.1\\A>one", "127.0.0.1\\B>two"};
        QTest::newRow("empty connection") << QList<QByteArrayList>{{}} << QStringList{};
        QTest::newRow("spoofed sender") << QList<QByteArrayList>{{"10.9.9.9\\PC7>hi"}}
                                        << QStringList{"[127.0.0.1] 10.9.9.9\\PC7>hi"};
        QTest::newRow("no sender at all") << QList<QByteArrayList>{{"hi"}} << QStringList{"[127.0.0.1] hi"};
        QTest::newRow("windows-1251") << QList<QByteArrayList>{{"127.0.0.1\\PC>\xcf\xf0\xe8\xe2\xe5\xf2"}}
                                      << QStringList{QString::fromUtf8("127.0.0.1\\PC>Привет")};
        // A Windows peer's "Её" is C5 B8, valid UTF-8 too: it reads as UTF-8, "Ÿ".
        QTest::newRow("windows-1251 that is valid UTF-8")
            << QList<QByteArrayList>{{"127.0.0.1\\PC>\xc5\xb8"}} << QStringList{QString::fromUtf8("127.0.0.1\\PC>Ÿ")};
        QTest::newRow("utf-8") << QList<QByteArrayList>{{QString::fromUtf8("127.0.0.1\\PC>Привет").toUtf8()}}
                               << QStringList{QString::fromUtf8("127.0.0.1\\PC>Привет")};
        // Nothing a peer sends can look like a line of another sender or steer a terminal.
        QTest::newRow("NUL byte") << QList<QByteArrayList>{{QByteArray("127.0.0.1\\PC>a\0b", 16)}}
                                  << QStringList{QString::fromUtf8("127.0.0.1\\PC>a\u2400b")};
        for (const char* lineBreak : {"\r\n", "\n", "\r"}) {
            const QByteArray forged = QByteArray("127.0.0.1\\PC>hi") + lineBreak + "10.9.9.0\\BOSS>forged";
            QTest::addRow("forged line after %s", QByteArray(lineBreak).toPercentEncoding().constData())
                << QList<QByteArrayList>{{forged}}
                << QStringList{"127.0.0.1\\PC>hi\n[127.0.0.1] 10.9.9.0\\BOSS>forged"};
        }
        QTest::newRow("direction override and escape")
            << QList<QByteArrayList>{{QString::fromUtf8("127.0.0.1\\PC>\u202eexe.\x1b[2K\xc2\x9b").toUtf8()}}
            << QStringList{QString::fromUtf8("127.0.0.1\\PC><U+202E>exe.\u241b[2K<U+009B>")};
    }
    void receptions() {
        QFETCH(QList<QByteArrayList>, connections);
        QFETCH(QStringList, lines);
        Receiver receiver;
        QSignalSpy pieces(&receiver.server.listener(), &platform::TcpListener::dataReceived);
        QSignalSpy ended(&receiver.server.listener(), &platform::TcpListener::connectionClosed);
        for (const QByteArrayList& connection : connections) {
            Peers peers;
            const quint16 port = receiver.port();
            peers.run([=] { QVERIFY(loopback::sendPieces(port, connection, connection.size() > 1 ? 20 : 0)); });
            QTRY_VERIFY(!ended.isEmpty());
            ended.clear();
        }
        QCOMPARE(receiver.lines, lines);
        if (QByteArrayList pieceList = connections.value(0); pieceList.size() > 1)
            QVERIFY2(pieces.size() > 1, "the message did arrive in pieces");
    }

    void closingOrderIsLineOrder() {
        Receiver receiver;
        const int first = loopback::connectTo(receiver.port());
        const int second = loopback::connectTo(receiver.port());
        QTRY_COMPARE(receiver.server.listener().connectionCount(), 2);
        QCOMPARE(::send(first, "127.0.0.1\\A>first", 17, 0), 17);
        QCOMPARE(::send(second, "127.0.0.1\\B>second", 18, 0), 18);
        loopback::closeConnection(second);
        QTRY_COMPARE(receiver.lines, QStringList{"127.0.0.1\\B>second"});
        loopback::closeConnection(first);
        QTRY_COMPARE(receiver.lines, (QStringList{"127.0.0.1\\B>second", "127.0.0.1\\A>first"}));
    }

    // At the bound, the connection idle longest makes room, and what it sent is shown.
    void idlePeersAreClosedOldestFirst() {
        Receiver receiver;
        receiver.server.listener().setMaxConnections(3);
        const int talker = loopback::connectTo(receiver.port());
        QCOMPARE(::send(talker, "127.0.0.1\\A>half", 16, 0), 16);
        QTRY_COMPARE(receiver.server.inbox().bytesHeld(), 16);
        const int idle1 = loopback::connectTo(receiver.port());
        const int idle2 = loopback::connectTo(receiver.port());
        QTRY_COMPARE(receiver.server.listener().connectionCount(), 3);
        QVERIFY(receiver.lines.isEmpty());

        const int newcomer = loopback::connectTo(receiver.port());
        QTRY_COMPARE(receiver.lines, QStringList{"127.0.0.1\\A>half"});
        QCOMPARE(receiver.server.listener().connectionCount(), 3);
        char byte;
        QCOMPARE(::recv(talker, &byte, 1, 0), 0); // closed by the listener
        for (int fd : {talker, idle1, idle2, newcomer})
            loopback::closeConnection(fd);
    }

    // The connection that makes room may be one that its peer keeps streaming into: it gives what one
    // notification may take, then it is closed and what came is shown, and the thread is free again.
    void evictedPeerThatKeepsStreaming() {
        Receiver receiver;
        receiver.server.listener().setMaxConnections(2);
        const quint16 to = receiver.port();
        const int streamer = loopback::connectTo(to);
        QTRY_COMPARE(receiver.server.listener().connectionCount(), 1);
        const int idle = loopback::connectTo(to);
        QTRY_COMPARE(receiver.server.listener().connectionCount(), 2);

        // The streamer, idle longest, starts streaming and a newcomer arrives, both while the
        // listener's thread is busy elsewhere; the streamer goes on until its connection is closed.
        std::atomic<int> streamError{0};
        std::atomic<qint64> streamed{0};
        std::thread stream([&] {
            const timeval wait{1, 0};
            setsockopt(streamer, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            // Megabytes queued on the way: a listener reading "to the end" could never be done.
            const int queued = 8 * 1024 * 1024;
            if (setsockopt(streamer, SOL_SOCKET, SO_SNDBUFFORCE, &queued, sizeof queued) != 0)
                setsockopt(streamer, SOL_SOCKET, SO_SNDBUF, &queued, sizeof queued);
            QByteArray chunk = "127.0.0.1\\S>" + QByteArray(64 * 1024 - 12, 's');
            QElapsedTimer running;
            running.start();
            while (running.elapsed() < 20000) {
                const ssize_t n = ::send(streamer, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN) {
                    streamError = errno;
                    return;
                }
                streamed += qMax<ssize_t>(n, 0);
                chunk.fill('s');
            }
        });
        const auto joined = qScopeGuard([&] { stream.join(); });
        const int newcomer = loopback::connectTo(to);
        QThread::msleep(300); // nothing runs the event loop: the stream waits unread
        QVERIFY2(streamed > 2 * 1024 * 1024, qPrintable(QString::number(streamed)));

        QTRY_VERIFY_WITH_TIMEOUT(streamError != 0, 15000);
        QVERIFY2(streamError == EPIPE || streamError == ECONNRESET, strerror(streamError));
        qsizetype shownBytes = 0;
        for (const QString& line : std::as_const(receiver.lines)) {
            QVERIFY(line.startsWith(QStringLiteral("127.0.0.1\\S>s")) ||
                    line.startsWith(QStringLiteral("[127.0.0.1] s")));
            shownBytes += line.size();
        }
        // At most one part of the bound, with the breaks and flags of the lines it goes on in.
        const qsizetype flags = (1024 * 1024 / (messenger::kLongestShownLine - 12) + 1) * 13;
        QVERIFY2(shownBytes > 0 && shownBytes <= 1024 * 1024 + 64 + flags, qPrintable(QString::number(shownBytes)));

        char byte;
        QCOMPARE(::recv(idle, &byte, 1, MSG_DONTWAIT), -1); // still open: the streamer made room
        QCOMPARE(receiver.server.listener().connectionCount(), 2);
        Peers peers;
        peers.run([=] { QVERIFY(loopback::sendPieces(to, {"127.0.0.1\\PC>after"})); });
        QTRY_VERIFY(receiver.lines.contains(QStringLiteral("127.0.0.1\\PC>after")));
        for (int fd : {streamer, idle, newcomer})
            loopback::closeConnection(fd);
    }

    // A peer that accepts and never reads cannot keep a send open: once the deadline has passed
    // the attempt ends with the system's text for a timed-out send.
    void peerThatNeverReadsMeetsTheDeadline() {
        ErrorBoxRecorder boxes;
        const loopback::Listener silent = loopback::listenOnFreePort(); // never accepts, never reads
        MessageSender sender(silent.port);
        sender.setWriteDeadline(std::chrono::milliseconds(500));
        QElapsedTimer clock;
        clock.start();
        // More than the two sides' buffers take.
        sender.send(QStringLiteral("127.0.0.1"), QString(32 * kMiB, QLatin1Char('x')));
        QTRY_COMPARE_WITH_TIMEOUT(
            boxes.texts, QStringList{"Windows socket error: Connection timed out (110), on API 'send'"}, 20000);
        QVERIFY(clock.elapsed() >= 500);
        QTRY_COMPARE(sender.openConnections(), 0);
        ::close(silent.fd);
    }

    // Presses of Send while the lookup of their host hangs share that one lookup; when it answers,
    // each message goes.
    void sendsWhileALookupHangsShareIt() {
        Receiver receiver;
        MessageSender sender(receiver.port());
        platform::setHostResolver(&HangingResolver::resolve);
        const auto restore = qScopeGuard([] {
            HangingResolver::release();
            platform::setHostResolver(nullptr);
        });
        for (int i = 0; i < 50; ++i)
            sender.send(QStringLiteral("hanging.example"), QStringLiteral("press %1").arg(i));
        QTRY_COMPARE(HangingResolver::asked.load(), 1);
        QCOMPARE(platform::OutgoingConnection::lookupsUnderWay(), 1);
        QCOMPARE(sender.openConnections(), 50);
        HangingResolver::release();
        QTRY_COMPARE_WITH_TIMEOUT(receiver.lines.size(), 50, 20000);
        QCOMPARE(HangingResolver::asked.load(), 1);
        QCOMPARE(platform::OutgoingConnection::lookupsUnderWay(), 0);
        QTRY_COMPARE(sender.openConnections(), 0);
    }

    // Presses of Send for many names whose lookups all hang hold a few threads at most: a press for
    // one more name fails at once, through the error box, with the system's text for a resource
    // temporarily unavailable. A press for a name under way still shares its lookup, and a dotted
    // address needs none and goes at once.
    void hangingLookupsAreBounded() {
        ErrorBoxRecorder boxes;
        Receiver receiver;
        MessageSender sender(receiver.port());
        platform::setHostResolver(&StuckResolver::resolve);
        const auto restore = qScopeGuard([] {
            StuckResolver::release();
            platform::setHostResolver(nullptr);
        });
        const int cap = platform::OutgoingConnection::kMaxLookupsUnderWay;
        const int presses = 50;
        for (int i = 0; i < presses; ++i) {
            widgets::runGuarded(
                [&] { sender.send(QStringLiteral("hanging%1.example").arg(i), QStringLiteral("press %1").arg(i)); });
        }
        const QString busy = QStringLiteral("Windows socket error: Resource temporarily unavailable (11), on API "
                                            "'ASync Lookup'");
        QCOMPARE(boxes.texts, QStringList(presses - cap, busy));
        QCOMPARE(platform::OutgoingConnection::lookupsUnderWay(), cap);
        QCOMPARE(sender.openConnections(), cap);
        QTRY_COMPARE(StuckResolver::asked.load(), cap);

        boxes.texts.clear();
        sender.send(QStringLiteral("hanging0.example"), QStringLiteral("shared"));
        sender.send(QStringLiteral("127.0.0.1"), QStringLiteral("dotted"));
        QTRY_COMPARE(
            receiver.lines,
            QStringList{QStringLiteral("127.0.0.1\\%1>dotted").arg(QString::fromUtf8(platform::localHostName()))});
        QCOMPARE(StuckResolver::asked.load(), cap);
        QVERIFY(boxes.texts.isEmpty());

        // Once the name server answers, the waiting presses go, and names can be looked up again.
        StuckResolver::release();
        QTRY_COMPARE_WITH_TIMEOUT(receiver.lines.size(), 1 + cap + 1, 20000);
        QTRY_COMPARE(platform::OutgoingConnection::lookupsUnderWay(), 0);
        QTRY_COMPARE(sender.openConnections(), 0);
        sender.send(QStringLiteral("hanging%1.example").arg(presses), QStringLiteral("after"));
        QTRY_COMPARE(receiver.lines.size(), 1 + cap + 1 + 1);
        QVERIFY(boxes.texts.isEmpty());
    }

    void errors_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("box");
        QTest::newRow("empty host") << "empty host"
                                    << "No address specified.";
        QTest::newRow("unknown host") << "unknown host"
                                      << "Windows socket error: Name or service not known (-2), on API 'ASync Lookup'";
        QTest::newRow("refused") << "refused"
                                 << "Asynchronous socket error 111.";
        QTest::newRow("no socket") << "no socket"
                                   << "Can't create new socket.";
        QTest::newRow("port taken") << "port taken"
                                    << "Windows socket error: Address already in use (98), on API 'bind'";
        QTest::newRow("peer resets") << "peer resets"
                                     << "Asynchronous socket error 104.";
    }
    void errors() {
        QFETCH(QString, situation);
        QFETCH(QString, box);
        ErrorBoxRecorder boxes;
        Receiver receiver;
        MessageSender sender(receiver.port());
        if (situation == "empty host") {
            widgets::runGuarded([&] { sender.send(QString(), QStringLiteral("x")); });
        } else if (situation == "unknown host") {
            platform::setHostResolver(unknownHost);
            widgets::runGuarded([&] { sender.send(QStringLiteral("nonexistent.invalid"), QStringLiteral("x")); });
        } else if (situation == "refused") {
            MessageSender toClosedPort(loopback::closedPort());
            widgets::runGuarded([&] { toClosedPort.send(QStringLiteral("127.0.0.1"), QStringLiteral("x")); });
            QTRY_COMPARE(toClosedPort.openConnections(), 0);
        } else if (situation == "no socket") {
            NoFreeDescriptors exhausted;
            widgets::runGuarded([&] { sender.send(QStringLiteral("127.0.0.1"), QStringLiteral("x")); });
        } else if (situation == "port taken") {
            MessageServer second;
            widgets::runGuarded([&] { second.open(receiver.port()); });
            QVERIFY(!second.isListening());
        } else if (situation == "peer resets") {
            const int peer = loopback::connectTo(receiver.port());
            QCOMPARE(::send(peer, "127.0.0.1\\A>cut", 15, 0), 15);
            loopback::resetConnection(peer);
            QTRY_COMPARE(receiver.lines, QStringList{"127.0.0.1\\A>cut"}); // what came is not lost
        }
        QTRY_COMPARE(boxes.texts, QStringList{box});
        platform::setHostResolver(nullptr);
        QTRY_COMPARE(sender.openConnections(), 0);
        if (situation != "peer resets")
            QVERIFY(receiver.lines.isEmpty());
        QVERIFY(receiver.server.isListening()); // a listener that has started keeps listening
    }

    // Out of descriptors with no connection of its own to close, the listener pauses accepting
    // instead of spinning on the waiting connection, and takes it once a descriptor is free again.
    void outOfDescriptorsPausesAcceptingUntilThereIsRoom() {
        ErrorBoxRecorder boxes;
        Receiver receiver;
        auto* acceptNotifier = receiver.server.listener().findChild<QSocketNotifier*>();
        QVERIFY(acceptNotifier);
        int activations = 0;
        QObject::connect(acceptNotifier, &QSocketNotifier::activated, [&] { ++activations; });
        const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(peer >= 0);
        {
            NoFreeDescriptors exhausted;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(receiver.port());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::connect(peer, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
            QTRY_VERIFY(activations > 0 && !acceptNotifier->isEnabled()); // paused
            QTRY_VERIFY(activations >= 2);                                // and tries again
            // A spinning listener would be woken without end; a pausing one a few times a second.
            const int before = activations;
            QTest::qWait(500);
            QVERIFY2(activations - before <= 10, qPrintable(QString::number(activations - before)));
            QCOMPARE(receiver.server.listener().connectionCount(), 0);
        }
        QCOMPARE(::send(peer, "127.0.0.1\\A>after the pause", 27, 0), 27);
        loopback::closeConnection(peer);
        QTRY_COMPARE(receiver.lines, QStringList{"127.0.0.1\\A>after the pause"});
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(receiver.server.isListening());
    }

    void thousandsOfIdleConnectionsDoNotKeepAMessageOut() {
        Receiver receiver;
        std::vector<int> idle;
        for (int i = 0; i < 5000; ++i) {
            // Connecting blocks once the backlog is full, so the listener gets to accept meanwhile.
            QCoreApplication::processEvents();
            const int fd = loopback::connectTo(receiver.port());
            QVERIFY(fd >= 0);
            idle.push_back(fd);
        }
        Peers peers;
        const quint16 port = receiver.port();
        peers.run([=] { QVERIFY(loopback::sendPieces(port, {"127.0.0.1\\PC>real"})); });
        QTRY_COMPARE_WITH_TIMEOUT(receiver.lines, QStringList{"127.0.0.1\\PC>real"}, 20000);
        QVERIFY(receiver.server.listener().connectionCount() <= receiver.server.listener().maxConnections());
        for (int fd : idle)
            loopback::closeConnection(fd);
    }

    void burstWhileTheSoundPlays() {
        Receiver receiver;
        receiver.soundMs = 50;
        Peers peers;
        const quint16 port = receiver.port();
        QStringList sent;
        for (int s = 0; s < 20; ++s) {
            QByteArrayList messages;
            for (int m = 0; m < 15; ++m) {
                messages << QStringLiteral("127.0.0.1\\S%1>message %2").arg(s).arg(m).toLatin1();
                sent << QString::fromLatin1(messages.back());
            }
            peers.run([=] {
                for (const QByteArray& message : messages)
                    QVERIFY(loopback::sendPieces(port, {message}));
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(receiver.lines.size(), 300, 60000);
        peers.join();
        QStringList shown = receiver.lines;
        shown.sort();
        sent.sort();
        QCOMPARE(shown, sent);
    }
};

// Qt's own application object, which passes on no exception: a failure that the socket layer threw
// through a notification instead of handing it on as a value would end the test.
QTEST_MAIN(TestTransport)
#include "tst_transport.moc"
