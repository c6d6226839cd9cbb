// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/LogFile.h"
#include "messenger/MessageSender.h"
#include "messenger/MessageServer.h"
#include "messenger/Unit1.h"
#include "platform/core/NativeSocket.h"
#include "tests/messenger/FakeResolver.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/FakeMessengerServices.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/OpenBoxes.h"
#include "tests/support/TestMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace {
QString ownLine(const QString& text) {
    return QStringLiteral("127.0.0.1\\") + QSysInfo::machineHostName() + QLatin1Char('>') + text;
}
} // namespace

// The transport wired into the window: real loopback sockets, the window listening on a test port,
// the sound card and the taskbar faked.
class TestTransportWindow : public QObject {
    Q_OBJECT
private:
    FakeMessengerServices fakes;
    std::unique_ptr<TForm1> form;
    quint16 port = 0;

    void sendFromPeer(const QByteArrayList& pieces, int pauseMs = 0) {
        const quint16 to = port;
        std::thread peer([=] { QVERIFY(loopback::sendPieces(to, pieces, pauseMs)); });
        const qsizetype before = form->Memo1->toPlainText().size();
        QTRY_VERIFY(form->Memo1->toPlainText().size() > before);
        peer.join();
    }

private slots:
    void initTestCase() { widgets::setApplicationTitle(QStringLiteral("Quorrel v.2.0")); }

    void init() {
        fakes = FakeMessengerServices();
        port = loopback::closedPort();
        form = std::make_unique<TForm1>(fakes.forPort(port));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(form->ServerSocket1->isListening());
        QCOMPARE(form->ServerSocket1->port(), port);
    }

    void cleanup() {
        form.reset();
        platform::setHostResolver(nullptr);
    }

    // Flash step, mark, sound, then the line, for each whole message; flash false first.
    void receptionsReachTheWindow() {
        QStringList seen;
        fakes.sound->whilePlaying = [&] {
            seen << QStringLiteral("sound: mark %1, history \"%2\"")
                        .arg(form->Image3->isVisible() ? "shown" : "hidden", form->Memo1->toPlainText());
        };
        QByteArrayList bytewise;
        for (char c : QByteArray("127.0.0.1\\PC7>one"))
            bytewise << QByteArray(1, c);
        sendFromPeer(bytewise, 10);
        sendFromPeer({"10.9.9.9\\PC8>two"});

        QCOMPARE(*fakes.log, (QStringList{"flash false", "sound message.wav", "flash true", "sound message.wav"}));
        QCOMPARE(seen, (QStringList{"sound: mark shown, history \"\"",
                                    "sound: mark shown, history \"127.0.0.1\\PC7>one\n\""}));
        QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("127.0.0.1\\PC7>one\n[127.0.0.1] 10.9.9.9\\PC8>two\n"));
    }

    // A peer's forged line and terminal controls reach neither the history nor the saved log as
    // such: the log holds the flagged lines and the placeholders, and no control byte but CR LF.
    void hostileTextIsShownAndSavedHarmless() {
        sendFromPeer({QByteArray("127.0.0.1\\PC7>hi\r\n10.9.9.0\\BOSS>forged\x1b[2K\x1b]0;x\x07") + '\0' +
                      "\x7f\xc2\x9b\xe2\x80\xae\rend"});
        const QString shown = QString::fromUtf8("127.0.0.1\\PC7>hi\n"
                                                "[127.0.0.1] 10.9.9.0\\BOSS>forged\u241b[2K\u241b]0;x\u2407\u2400\u2421"
                                                "<U+009B><U+202E>\n"
                                                "[127.0.0.1] end\n");
        QCOMPARE(form->Memo1->toPlainText(), shown);

        QTemporaryDir folder;
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        widgets::runGuarded([&] { form->BitBtn2Click(); });
        QFile log(messenger::kLogFileName);
        const bool opened = log.open(QIODevice::ReadOnly);
        QDir::setCurrent(saved);
        QVERIFY(opened);
        const QByteArray bytes = log.readAll();
        QCOMPARE(bytes, shown.toUtf8().replace("\n", "\r\n"));
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto byte = static_cast<unsigned char>(bytes.at(i));
            const bool lineBreak =
                (byte == '\r' && bytes.at(i + 1) == '\n') || (byte == '\n' && bytes.at(i - 1) == '\r');
            QVERIFY2((byte >= 0x20 && byte != 0x7f) || lineBreak, qPrintable(QString::number(i)));
        }
    }

    void emptyConnectionAddsNothing() {
        QVERIFY(loopback::sendPieces(port, {}));
        sendFromPeer({"127.0.0.1\\PC7>after"}); // lines come in the order the connections ended
        QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("127.0.0.1\\PC7>after\n"));
        QCOMPARE(fakes.flash->steps, QList<bool>{false});
    }

    // A send to the own computer shows in the own history, written by the window's own sender.
    void sendToOwnComputer_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "hello";
        QTest::newRow("empty") << "";
        QTest::newRow("backslash and >") << "a\\b>c";
        QTest::newRow("russian, sent in Windows-1251") << QString::fromUtf8("«Привет» — №1");
        QTest::newRow("an emoji, sent in UTF-8") << QString::fromUtf8("Привет 🙂");
    }
    void sendToOwnComputer() {
        QFETCH(QString, text);
        form->Edit1->setText(QStringLiteral("127.0.0.1"));
        form->Edit2->setText(text);
        ErrorBoxRecorder boxes;
        form->BitBtn1Click();
        QTRY_COMPARE(form->Memo1->toPlainText(), ownLine(text) + QLatin1Char('\n'));
        QVERIFY(boxes.texts.isEmpty());
    }

    void failedSends_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("box");
        QTest::newRow("unknown host") << "nonexistent.invalid" << true
                                      << "Windows socket error: Name or service not known (-2), on API 'ASync Lookup'";
        QTest::newRow("refused") << "127.0.0.1" << false << "Asynchronous socket error 111.";
    }
    void failedSends() {
        QFETCH(QString, host);
        QFETCH(bool, listening);
        QFETCH(QString, box);
        if (listening)
            platform::setHostResolver(unknownHost);
        else
            form->ServerSocket1->close();
        form->ServerSocket1ClientRead(QStringLiteral("10.0.0.7\\PC7>hello"));
        ErrorBoxRecorder boxes;
        form->Edit1->setText(host);
        widgets::runGuarded([&] { form->BitBtn1Click(); });
        QVERIFY(!form->Image3->isVisible()); // the press itself did not fail
        QTRY_COMPARE(boxes.texts, QStringList{box});
        QCOMPARE(boxes.captions, QStringList{QStringLiteral("Quorrel v.2.0")});
    }

    // A port already taken: the bind error box, the history keeps "Memo1", sending still works.
    void busyPort() {
        form.reset();
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::AnyIPv4, port));
        ErrorBoxRecorder boxes;
        form = std::make_unique<TForm1>(fakes.forPort(port));
        QCOMPARE(boxes.texts,
                 QStringList{QStringLiteral("Windows socket error: Address already in use (98), on API 'bind'")});
        QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("Memo1"));
        QVERIFY(!form->ServerSocket1->isListening());

        form->Edit1->setText(QStringLiteral("127.0.0.1"));
        form->Edit2->setText(QStringLiteral("still sends"));
        form->BitBtn1Click();
        QTRY_VERIFY(other.hasPendingConnections());
        QTcpSocket* peer = other.nextPendingConnection();
        QByteArray received;
        connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        received += peer->readAll();
        QCOMPARE(QString::fromUtf8(received), ownLine(QStringLiteral("still sends")));
        QCOMPARE(boxes.texts.size(), 1);
    }

    // A peer resetting connection after connection, as fast as it can: with real boxes, at most one
    // is open at any moment, none inside another, while the window goes on showing messages; when
    // it closes, one box says how many followed. Boxes that nested once per reset ran the stack out
    // after about a thousand.
    void resetStormOpensOneBoxAtATime() {
        constexpr int resets = 1200;
        const quint16 to = port;
        std::atomic<bool> stormOver{false};
        std::thread storm([&] {
            for (int i = 0; i < resets; ++i) {
                const int fd = loopback::connectTo(to);
                if (fd < 0)
                    continue;
                ::send(fd, "127.0.0.1\\S>x", 13, MSG_NOSIGNAL);
                loopback::resetConnection(fd);
            }
            stormOver = true;
        });
        std::thread later;
        const auto joined = qScopeGuard([&] {
            storm.join();
            if (later.joinable())
                later.join();
        });

        const QString whileOpen = QStringLiteral("127.0.0.1\\PC7>while the box is open");
        QStringList seen; // text | line below, of each box as it opens
        QElapsedTimer sinceOpened;
        BoxWatcher watcher([&](QMessageBox* box, bool opened) {
            if (opened) {
                sinceOpened.start();
                seen << box->text() + " | " + box->informativeText();
            }
            // The first box stays open through the storm and a message sent meanwhile.
            if (seen.size() == 1 && stormOver && !later.joinable())
                later = std::thread([=] { QVERIFY(loopback::sendPieces(to, {whileOpen.toLatin1()})); });
            const bool firstDone = later.joinable() && form->Memo1->toPlainText().contains(whileOpen) &&
                                   form->ServerSocket1->listener().connectionCount() == 0;
            if (seen.size() > 1 || firstDone || sinceOpened.elapsed() > 30000)
                box->button(QMessageBox::Ok)->click();
        });
        watcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(stormOver && later.joinable() && seen.size() >= 2 && openBoxes().isEmpty(), 60000);
        watcher.stop();

        QCOMPARE(watcher.mostOpen(), 1);
        QCOMPARE(seen.first(), QStringLiteral("Asynchronous socket error 104. | "));
        const QRegularExpressionMatch followed =
            QRegularExpression(
                QStringLiteral("^Asynchronous socket error 104\\. \\| (\\d+) more errors followed while the "
                               "box was open; this is the last of them\\.$"))
                .match(seen.at(1));
        QVERIFY2(followed.hasMatch(), qPrintable(seen.at(1)));
        QVERIFY(followed.captured(1).toInt() > resets / 2);
        qInfo("%lld boxes opened, one at a time, for %d resets; the second counted %s more",
              static_cast<long long>(seen.size()), resets, qPrintable(followed.captured(1)));
        QVERIFY(form->Memo1->toPlainText().contains(whileOpen + QLatin1Char('\n')));
        sendFromPeer({"127.0.0.1\\PC7>after the storm"});
        QVERIFY(form->Memo1->toPlainText().endsWith(QStringLiteral("127.0.0.1\\PC7>after the storm\n")));
    }

    // Stop closes accepted connections, then the listening socket, then the sender's connections.
    void stopClosesEverything() {
        const int idle = loopback::connectTo(port);
        QTRY_COMPARE(form->ServerSocket1->listener().connectionCount(), 1);
        form->Edit1->setText(QStringLiteral("slow.example"));
        platform::setHostResolver([](const QByteArray&) {
            QThread::msleep(200); // a slow name server: the send is still under way at the stop
            return platform::LookupResult{true, 0x7f000001, 0, {}};
        });
        form->BitBtn1Click();
        QCOMPARE(form->ClientSocket1->openConnections(), 1);
        form.reset();
        char byte;
        QCOMPARE(::recv(idle, &byte, 1, 0), 0);
        QCOMPARE(loopback::connectTo(port), -1);
        loopback::closeConnection(idle);
    }
};

PLATFORM_TEST_MAIN(TestTransportWindow)
#include "tst_transport_window.moc"
