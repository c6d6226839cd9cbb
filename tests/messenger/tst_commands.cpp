// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/BuildSettings.h"
#include "messenger/Unit1.h"
#include "tests/support/BoxAnswerer.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/FakeMessengerServices.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/RecordingDesktopServices.h"
#include "tests/support/TestMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QString kContactEmail = QString::fromUtf8(messenger::kContactEmail);

// Chooses a menu item as the user does: through the event loop, where a failure of its command
// ends in the application's error box.
void choose(QAction* item) {
    QMetaObject::invokeMethod(item, &QAction::trigger, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents(item, QEvent::MetaCall);
}

void press(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// A stand-in program that leaves one marker file per start, named after where it was found, and
// holding the number of arguments it got.
void writeStandIn(const QString& path, const QString& markerFolder, const QString& tag) {
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QString("#!/bin/sh\necho \"$#\" > '%1/%2-'$$\n").arg(markerFolder, tag).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
}

} // namespace

// The messenger's commands on a real window (with the sound card and the taskbar faked and the
// desktop's handlers recorded), in a current directory of their own.
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { widgets::setApplicationTitle("Quorrel v.2.0"); }

    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_markers = m_folder->filePath("markers");
        m_current = m_folder->filePath("current");
        QVERIFY(QDir().mkpath(m_markers));
        QVERIFY(QDir().mkpath(m_current));
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_current));
        QFile::remove(besideExecutable());
        m_desktop = std::make_shared<RecordingDesktopServices>();
    }
    void cleanup() {
        m_form.reset();
        QFile::remove(besideExecutable());
        QDir::setCurrent(m_previous);
        m_folder.reset();
    }

    void buttonAndMenuItemSaveTheSameLog_data() {
        QTest::addColumn<QStringList>("receptions");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty history") << QStringList() << "" << QByteArray();
        QTest::newRow("two receptions") << QStringList{"A", "B"} << "" << QByteArray("A\r\nB\r\n");
        QTest::newRow("typed last line without break") << QStringList{"A"} << "typed" << QByteArray("A\r\ntyped");
        QTest::newRow("cyrillic") << QStringList{QString::fromUtf8("Привет")} << ""
                                  << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n");
    }
    void buttonAndMenuItemSaveTheSameLog() {
        QFETCH(QStringList, receptions);
        QFETCH(QString, typed);
        QFETCH(QByteArray, file);
        openMessenger();
        for (const QString& text : receptions)
            m_form->ServerSocket1ClientRead(text);
        m_form->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(m_form->Memo1, typed);
        const QString history = m_form->Memo1->toPlainText();
        ErrorBoxRecorder boxes;

        press(m_form->BitBtn2);
        const QByteArray byButton = readFile(logPath());
        QVERIFY(QFile::remove(logPath()));
        choose(m_form->Savetologfile1);
        const QByteArray byMenuItem = readFile(logPath());

        QCOMPARE(byButton, file);
        QCOMPARE(byMenuItem, file);
        QCOMPARE(m_form->Memo1->toPlainText(), history);
        QCOMPARE(boxes.texts, QStringList());
    }

    void laterSaveReplacesTheLog() {
        openMessenger();
        m_form->ServerSocket1ClientRead("A");
        press(m_form->BitBtn2);
        press(m_form->BitBtn2);
        QCOMPARE(readFile(logPath()), QByteArray("A\r\n"));
        m_form->ServerSocket1ClientRead("B");
        choose(m_form->Savetologfile1);
        QCOMPARE(readFile(logPath()), QByteArray("A\r\nB\r\n"));
    }

    void logAfterFailedListenHoldsTheDesignLine() {
        if (!windowListens())
            QSKIP("the window does not listen yet: the transport is not merged");
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::AnyIPv4));
        ErrorBoxRecorder boxes;
        openMessenger(taken.serverPort());
        QCOMPARE(boxes.texts.size(), 1); // the listen error

        press(m_form->BitBtn2);

        QCOMPARE(readFile(logPath()), QByteArray("Memo1"));
    }

    void saveFailureShowsInTheErrorBox() {
        openMessenger();
        m_form->ServerSocket1ClientRead("new");
        QFile old(logPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
        old.close();
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        ErrorBoxRecorder boxes;

        press(m_form->BitBtn2);
        choose(m_form->Savetologfile1);

        const QString shown = QString("Cannot create file \"%1\". Permission denied.").arg(logPath());
        QCOMPARE(boxes.texts, QStringList({shown, shown}));
        QCOMPARE(boxes.captions, QStringList({"Quorrel v.2.0", "Quorrel v.2.0"}));
        QCOMPARE(readFile(logPath()), QByteArray("old\r\n"));
    }

    void informationBoxes_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::newRow("about the program") << "N2"
                                           << QString("Программа Quorrel предназначена\r\n"
                                                      "для отправки коротких сообщений\r\n"
                                                      "в любых сетях.");
        QTest::newRow("about the author") << "N3"
                                          << QString("Автор:Kolvane\r\n"
                                                     "По всем интересующим вопросам\r\n"
                                                     "прошу писать mail-to: ") +
                                                 kContactEmail;
    }
    void informationBoxes() {
        QFETCH(QString, item);
        QFETCH(QString, text);
        openMessenger();
        BoxAnswerer answerer;

        choose(menuItem(item));

        QCOMPARE(answerer.seen.size(), 1);
        const SeenBox& seen = answerer.seen.constFirst();
        QCOMPARE(seen.caption, QString("Information"));
        QCOMPARE(seen.icon, QMessageBox::Information);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.buttons, QStringList{"OK"});
        QCOMPARE(seen.modality, Qt::ApplicationModal);
        // Centred on the screen, not over the messenger's window.
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2((seen.centre - screenCentre).manhattanLength() <= 2,
                 qPrintable(QString("box centred at %1,%2").arg(seen.centre.x()).arg(seen.centre.y())));
    }

    void desktopHandlers_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("url");
        QTest::newRow("go to home page") << "gotohomepage1" << QString::fromUtf8(messenger::kHomePage);
        QTest::newRow("send E-mail") << "sendEmail1"
                                     << "mailto:" + kContactEmail;
    }
    void desktopHandlers() {
        QFETCH(QString, item);
        QFETCH(QString, url);
        openMessenger();
        choose(menuItem(item));
        QCOMPARE(m_desktop->opened, QList<QUrl>{QUrl(url)});
    }

    void scannerStartsFromBesideTheExecutableOnly() {
        writeStandIn(besideExecutable(), m_markers, "beside");
        writeStandIn(m_current + "/Orlisk", m_markers, "planted");
        openMessenger();

        choose(m_form->Orlisk1);
        choose(m_form->Orlisk1);

        QTRY_COMPARE(markers("beside-*").size(), 2); // one more copy per click
        QCOMPARE(markers("planted-*"), QStringList());
        for (const QString& marker : markers("beside-*"))
            QCOMPARE(readFile(m_markers + '/' + marker), QByteArray("0\n")); // no arguments
    }

    void missingScannerShowsNothing() {
        writeStandIn(m_current + "/Orlisk", m_markers, "planted");
        openMessenger();
        ErrorBoxRecorder boxes;
        BoxAnswerer answerer;

        choose(m_form->Orlisk1);

        QTest::qWait(300);
        QCOMPARE(markers("*"), QStringList());
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(answerer.seen.size(), 0);
    }

    void exitEndsTheProgramWithoutQuestionOrSave() {
        openMessenger();
        m_form->ServerSocket1ClientRead("unsaved");
        ErrorBoxRecorder boxes;
        BoxAnswerer answerer;

        QCOMPARE(exitThroughTheMessageLoop(), 0);

        QVERIFY(!m_form->isVisible());
        m_form.reset(); // FormDestroy finds nothing more to do
        QCOMPARE(answerer.seen.size(), 0);
        QCOMPARE(boxes.texts, QStringList());
        QVERIFY(!QFile::exists(logPath()));
    }

    void exitClosesConnectionsAndFreesThePort() {
        if (!windowListens())
            QSKIP("the window does not listen yet: the transport is not merged");
        const quint16 port = loopback::closedPort();
        QVERIFY(port != 0);
        openMessenger(port);
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(peer.waitForConnected(5000));
        ErrorBoxRecorder boxes;

        QCOMPARE(exitThroughTheMessageLoop(), 0);

        QTRY_COMPARE(peer.state(), QAbstractSocket::UnconnectedState); // the accepted connection was closed
        QTcpServer again;
        QVERIFY2(again.listen(QHostAddress::AnyIPv4, port), qPrintable(again.errorString()));
        m_form.reset();
        QCOMPARE(boxes.texts, QStringList());
    }

private:
    void openMessenger(quint16 port = loopback::closedPort()) {
        messenger::MessengerServices services = FakeMessengerServices().forPort(port);
        services.desktop = m_desktop;
        m_form = std::make_unique<TForm1>(services);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    // The transport comes with its own change; until it is there the window does not listen.
    bool windowListens() {
        const quint16 port = loopback::closedPort();
        openMessenger(port);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        const bool listens = probe.waitForConnected(2000);
        probe.abort();
        m_form.reset();
        return listens;
    }
    QAction* menuItem(const QString& name) const {
        const QHash<QString, QAction*> items{{"N2", m_form->N2},
                                             {"N3", m_form->N3},
                                             {"gotohomepage1", m_form->gotohomepage1},
                                             {"sendEmail1", m_form->sendEmail1}};
        return items.value(name);
    }
    // Runs the application's message loop, as the program does, and chooses Exit in it. Returns the
    // loop's result: 1 when Exit did not end it.
    int exitThroughTheMessageLoop() {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(10000);
        QTimer::singleShot(0, m_form.get(), [this] { choose(m_form->Exit1); });
        return QApplication::exec();
    }
    static QString besideExecutable() { return QCoreApplication::applicationDirPath() + "/Orlisk"; }
    QString logPath() const { return m_current + "/Quorrel.log"; }
    QStringList markers(const QString& pattern) const { return QDir(m_markers).entryList({pattern}, QDir::Files); }

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_markers;
    QString m_current;
    QString m_previous;
    std::shared_ptr<RecordingDesktopServices> m_desktop;
    std::unique_ptr<TForm1> m_form;
};

PLATFORM_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
