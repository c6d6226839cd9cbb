// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/Sound.h"
#include "tests/support/PlayToItsEnd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The real sound, played into a file instead of a sound card: ALSA's default device is pointed at
// a file of this test's own through a private ~/.asoundrc.
class TestSound : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;
    QTemporaryDir work;
    QString recording;
    qint64 ownSoundBytes = 0;

    qint64 recordedBytes() const { return QFileInfo(recording).size(); }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid() && work.isValid());
        recording = home.filePath(QStringLiteral("out.wav"));
        QFile asoundrc(home.filePath(QStringLiteral(".asoundrc")));
        QVERIFY(asoundrc.open(QIODevice::WriteOnly));
        asoundrc.write(QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"%1\" format \"wav\" }\n")
                           .arg(recording)
                           .toUtf8());
        asoundrc.close();
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("CANBERRA_DRIVER", "alsa");
        QVERIFY(QFile::copy(QStringLiteral(QUORREL_SOURCE_DIR "/messenger/resources/message.wav"),
                            work.filePath(QStringLiteral("message.wav"))));
        QVERIFY(QDir::setCurrent(work.path()));
    }

    // The file is taken from the current directory, and the call returns when it has ended: the
    // recording, written by libcanberra's own thread, then already holds the whole sound.
    void playsTheFileToItsEnd() {
        widgets::CanberraSound sound;
        QFile::remove(recording);
        playToItsEnd(sound, QStringLiteral("message.wav"));
        QVERIFY2(recordedBytes() >= 44 + 8820, qPrintable(QString::number(recordedBytes()))); // 0.2 s, 22050 Hz
        ownSoundBytes = recordedBytes();
    }

    // What plays instead is the theme's message sound, which is longer than ours.
    void missingFilePlaysTheDefaultMessageSound_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << "no-such-sound.wav" << QByteArray();
        QTest::newRow("not a sound") << "junk.wav" << QByteArray(4096, 'x');
        QTest::newRow("empty") << "empty.wav" << QByteArray("");
    }

    void missingFilePlaysTheDefaultMessageSound() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QVERIFY(ownSoundBytes > 0);
        if (!content.isNull()) {
            QFile file(work.filePath(fileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        widgets::CanberraSound sound;
        QFile::remove(recording);
        playToItsEnd(sound, fileName);
        QVERIFY2(recordedBytes() > ownSoundBytes, qPrintable(QString::number(recordedBytes())));
    }

    // Without a sound card both the file and the theme's sound fail, which the messenger ignores;
    // the terminal stays quiet, while an error of the program itself still reaches stderr.
    void noSoundCardPrintsNothing_data() {
        QTest::addColumn<QByteArray>("asoundrc");
        // What ALSA's configuration names is missing, even on a machine that has a card.
        QTest::newRow("configured card missing") << QByteArray("pcm.!default { type hw card \"QuorrelNoCard\" }\n");
        // The system's own default device: the first card, which machines without one lack.
        QTest::newRow("system default device") << QByteArray();
    }

    void noSoundCardPrintsNothing() {
        QFETCH(QByteArray, asoundrc);
        QTemporaryDir probeHome;
        QVERIFY(probeHome.isValid());
        if (!asoundrc.isNull()) {
            QFile file(probeHome.filePath(QStringLiteral(".asoundrc")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(asoundrc);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), probeHome.path());
        environment.insert(QStringLiteral("CANBERRA_DRIVER"), QStringLiteral("alsa"));
        environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.setWorkingDirectory(work.path());
        probe.start(QStringLiteral(QUORREL_SOUND_PROBE), {QStringLiteral("message.wav")});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardError(), QByteArray("sound probe: an error of the program itself\n"));
        QCOMPARE(probe.readAllStandardOutput(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestSound)
#include "tst_sound.moc"
