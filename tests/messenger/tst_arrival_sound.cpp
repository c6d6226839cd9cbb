// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/MessageServer.h"
#include "messenger/Unit1.h"
#include "tests/support/FakeMessengerServices.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowPauses.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <thread>

namespace {

// The real sound, counted: how many play at once and how long each took to its end.
class CountedSound : public widgets::Sound {
public:
    void play(const QString& fileName, std::function<void()> ended) override {
        ++started;
        ++playing;
        mostAtOnce = qMax(mostAtOnce, playing);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        real.play(fileName, [this, clock, ended = std::move(ended)] {
            --playing;
            ++finished;
            shortest = shortest < 0 ? clock->elapsed() : qMin(shortest, clock->elapsed());
            ended();
        });
    }

    widgets::CanberraSound real;
    int started = 0;
    int finished = 0;
    int playing = 0;
    int mostAtOnce = 0;
    qint64 shortest = -1; // ms
};

} // namespace

// The window with a real sound output: a PulseAudio server of this test's own with a null sink,
// reached through libcanberra as on a desktop. A burst of arrivals never holds the window.
class TestArrivalSound : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QProcess server;

private slots:
    void initTestCase() {
        QVERIFY(runtime.isValid() && work.isValid());
        const QString socket = runtime.filePath(QStringLiteral("pulse/native"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("HOME"), runtime.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        server.setProcessEnvironment(environment);
        server.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--log-level=error"), QStringLiteral("-L"), QStringLiteral("module-null-sink"),
                      QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix")});
        QVERIFY2(server.waitForStarted(10000), "pulseaudio is missing: scripts/test installs it");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);
        // libcanberra of this process talks to that server only.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("HOME", QFile::encodeName(runtime.path()));
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
        qputenv("CANBERRA_DRIVER", "pulse");
        QVERIFY(QFile::copy(QStringLiteral(QUORREL_SOURCE_DIR "/messenger/resources/message.wav"),
                            work.filePath(QStringLiteral("message.wav"))));
        QVERIFY(QDir::setCurrent(work.path()));
    }

    void cleanupTestCase() {
        server.kill();
        server.waitForFinished(10000);
    }

    // 100 messages in a burst: each line shows at once, the window answers its timer all along,
    // and at most one sound plays while at most one waits.
    void burstOfArrivals() {
        auto sound = std::make_shared<CountedSound>();
        FakeMessengerServices fakes;
        messenger::MessengerServices services = fakes.forPort(0);
        services.sound = sound;
        TForm1 form(services);
        form.show();
        const quint16 port = form.ServerSocket1->port();
        int lines = 0;
        connect(form.ServerSocket1, &messenger::MessageServer::messageReceived, this, [&] { ++lines; });

        // The window's answer: the longest gap between ticks of a timer on its thread.
        WindowPauses pauses;
        pauses.start();

        std::thread peer([port] {
            for (int i = 0; i < 100; ++i)
                loopback::sendPieces(port, {QStringLiteral("127.0.0.1\\PC>message %1").arg(i).toLatin1()});
        });
        QTRY_COMPARE_WITH_TIMEOUT(lines, 100, 30000);
        peer.join();
        QTRY_VERIFY_WITH_TIMEOUT(sound->started > 0 && sound->playing == 0, 30000);
        pauses.stop();
        const qint64 longestGap = pauses.longestMs();
        qInfo("longest hold %lld ms; %d sounds for 100 messages, the shortest %lld ms", longestGap, sound->started,
              sound->shortest);

        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("the window was held %1 ms").arg(longestGap)));
        QCOMPARE(sound->mostAtOnce, 1);
        QCOMPARE(sound->finished, sound->started);
        // Each sound ran to its end on the server, not a failure reported at once: 0.2 s long.
        QVERIFY2(sound->shortest >= 150, qPrintable(QString::number(sound->shortest)));
        // Sounds follow each other while the burst lasts, not one per message.
        QVERIFY2(sound->started < 100, qPrintable(QString::number(sound->started)));
        QCOMPARE(form.Memo1->toPlainText().count(QLatin1Char('\n')), 100);
    }
};

PLATFORM_TEST_MAIN(TestArrivalSound)
#include "tst_arrival_sound.moc"
