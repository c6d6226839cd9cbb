#include "AboutTexts.h"
#include "BuildSettings.h"
#include "ErrorBoxRecorder.h"
#include "InformationBox.h"
#include "SiblingProgram.h"
#include "TestMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// What the user saw in a modal box, taken while it was open.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    Qt::WindowModality modality = Qt::NonModal;
    QPoint centre;
};

// Waits for the next modal message box, notes what it shows and presses its only button.
void answerNextBox(SeenBox& seen) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->deleteLater();
        poll->stop();
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.buttons << button->text();
        seen.modality = box->windowModality();
        seen.centre = box->frameGeometry().center();
        box->buttons().value(0)->click();
    });
    poll->start(10);
}

// A stand-in program that leaves one marker file per start, named after where it was found.
void writeStandIn(const QString& path, const QString& markerFolder, const QString& tag) {
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QString("#!/bin/sh\necho \"$#\" > '%1/%2-'$$\n").arg(markerFolder, tag).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_markers = m_folder->filePath("markers");
        m_planted = m_folder->filePath("current");
        QVERIFY(QDir().mkpath(m_markers));
        QVERIFY(QDir().mkpath(m_planted));
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_planted));
        QFile::remove(besideExecutable());
    }
    void cleanup() {
        QFile::remove(besideExecutable());
        QDir::setCurrent(m_previous);
        m_folder.reset();
    }

    void informationBoxes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("about the program") << aboutProgramText()
                                           << QString("Программа Quorrel предназначена\r\n"
                                                      "для отправки коротких сообщений\r\n"
                                                      "в любых сетях.");
        QTest::newRow("about the author") << aboutAuthorText("someone@example.net")
                                          << QString("Автор:Kolvane\r\n"
                                                     "По всем интересующим вопросам\r\n"
                                                     "прошу писать mail-to: someone@example.net");
    }
    void informationBoxes() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // An active main window away from the centre, as the messenger's is when the box opens.
        QMainWindow main;
        main.setGeometry(40, 30, 305, 281);
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        SeenBox seen;
        answerNextBox(seen);
        platform::showInformationBox(text);

        QCOMPARE(seen.caption, QString("Information"));
        QCOMPARE(seen.icon, QMessageBox::Information);
        QCOMPARE(seen.text, shown);
        QCOMPARE(seen.buttons, QStringList{"OK"});
        QCOMPARE(seen.modality, Qt::ApplicationModal);
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2((seen.centre - screenCentre).manhattanLength() <= 2,
                 qPrintable(QString("box centred at %1,%2").arg(seen.centre.x()).arg(seen.centre.y())));
    }

    void siblingProgramStartsBesideTheExecutableOnly() {
        writeStandIn(besideExecutable(), m_markers, "beside");
        writeStandIn(m_planted + "/Orlisk", m_markers, "planted");

        QVERIFY(platform::startSiblingProgram("Orlisk"));
        QVERIFY(platform::startSiblingProgram("Orlisk"));

        QTRY_COMPARE(markers("beside-*").size(), 2);
        QCOMPARE(markers("planted-*"), QStringList());
        for (const QString& marker : markers("beside-*")) {
            QFile file(m_markers + '/' + marker);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("0\n")); // no arguments
        }
    }

    void missingSiblingProgramStartsNothing() {
        writeStandIn(m_planted + "/Orlisk", m_markers, "planted");
        ErrorBoxRecorder boxes;

        QVERIFY(!platform::startSiblingProgram("Orlisk"));

        QTest::qWait(200);
        QCOMPARE(markers("*"), QStringList());
        QCOMPARE(boxes.texts, QStringList());
    }

private:
    static QString besideExecutable() { return QCoreApplication::applicationDirPath() + "/Orlisk"; }
    QStringList markers(const QString& pattern) const { return QDir(m_markers).entryList({pattern}, QDir::Files); }

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_markers;
    QString m_planted;
    QString m_previous;
};

PLATFORM_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
