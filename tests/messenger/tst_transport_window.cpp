#include "ErrorBoxRecorder.h"
#include "FakeResolver.h"
#include "FakeSound.h"
#include "FakeTaskbarFlash.h"
#include "LogFile.h"
#include "LoopbackClient.h"
#include "MessageSender.h"
#include "MessageServer.h"
#include "NativeSocket.h"
#include "TestMain.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace native = platform::native;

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
    std::shared_ptr<QStringList> log;
    std::shared_ptr<FakeSound> sound;
    std::shared_ptr<FakeTaskbarFlash> flash;
    std::unique_ptr<TForm1> form;
    quint16 port = 0;

    MessengerServices services() {
        MessengerServices s;
        s.sound = sound;
        s.flash = flash;
        s.port = port;
        return s;
    }

    void sendFromPeer(const QByteArrayList& pieces, int pauseMs = 0) {
        const quint16 to = port;
        std::thread peer([=] { QVERIFY(loopback::sendPieces(to, pieces, pauseMs)); });
        const qsizetype before = form->Memo1->toPlainText().size();
        QTRY_VERIFY(form->Memo1->toPlainText().size() > before);
        peer.join();
    }

private slots:
    void initTestCase() { platform::setApplicationTitle(QStringLiteral("Quorrel v.2.0")); }

    void init() {
        log = std::make_shared<QStringList>();
        sound = std::make_shared<FakeSound>(log);
        flash = std::make_shared<FakeTaskbarFlash>(log);
        port = loopback::closedPort();
        form = std::make_unique<TForm1>(services());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(form->ServerSocket1->isListening());
        QCOMPARE(form->ServerSocket1->port(), port);
    }

    void cleanup() {
        form.reset();
        native::setHostResolver(nullptr);
    }

    // Flash step, mark, sound, then the line, for each whole message; flash false first.
    void receptionsReachTheWindow() {
        QStringList seen;
        sound->whilePlaying = [&] {
            seen << QStringLiteral("sound: mark %1, history \"%2\"")
                        .arg(form->Image3->isVisible() ? "shown" : "hidden", form->Memo1->toPlainText());
        };
        QByteArrayList bytewise;
        for (char c : QByteArray("127.0.0.1\\PC7>one"))
            bytewise << QByteArray(1, c);
        sendFromPeer(bytewise, 10);
        sendFromPeer({"10.9.9.9\\PC8>two"});

        QCOMPARE(*log, (QStringList{"flash false", "sound message.wav", "flash true", "sound message.wav"}));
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
        platform::runGuarded([&] { form->BitBtn2Click(); });
        QFile log(LogFile::FileName);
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
        QCOMPARE(flash->steps, QList<bool>{false});
    }

    // A send to the own computer shows in the own history, written by the window's own sender.
    void sendToOwnComputer_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "hello";
        QTest::newRow("empty") << "";
        QTest::newRow("backslash and >") << "a\\b>c";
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
            native::setHostResolver(unknownHost);
        else
            form->ServerSocket1->close();
        form->ServerSocket1ClientRead(QStringLiteral("10.0.0.7\\PC7>hello"));
        ErrorBoxRecorder boxes;
        form->Edit1->setText(host);
        platform::runGuarded([&] { form->BitBtn1Click(); });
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
        form = std::make_unique<TForm1>(services());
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

    // Stop closes accepted connections, then the listening socket, then the sender's connections.
    void stopClosesEverything() {
        const int idle = loopback::connectTo(port);
        QTRY_COMPARE(form->ServerSocket1->listener().connectionCount(), 1);
        form->Edit1->setText(QStringLiteral("127.0.0.1"));
        native::setHostResolver([](const QByteArray&) {
            QThread::msleep(200); // a slow name server: the send is still under way at the stop
            return native::LookupResult{true, 0x7f000001, 0, {}};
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
