// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/Error.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ErrorBox.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/OpenBoxes.h"
#include "tests/support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

class TestErrorBox : public QObject {
    Q_OBJECT
private slots:
    void fullStopRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "No address specified"
                                << "No address specified.";
        QTest::newRow("digit") << "Asynchronous socket error 111"
                               << "Asynchronous socket error 111.";
        QTest::newRow("closing parenthesis") << "error (98), on API 'bind'"
                                             << "error (98), on API 'bind'";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("blank") << "trailing "
                               << "trailing ";
        QTest::newRow("double quote") << "file \"x\""
                                      << "file \"x\"";
        QTest::newRow("slash") << "a/"
                               << "a/.";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("cyrillic") << QString::fromUtf8("Недопустимый диапазон")
                                  << QString::fromUtf8("Недопустимый диапазон.");
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStopRule() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(widgets::errorBoxText(message), shown);
    }

    void captionIsTheTitleAtThatMoment() {
        ErrorBoxRecorder boxes;
        widgets::setApplicationTitle("First");
        widgets::showErrorBox("one");
        widgets::setApplicationTitle("Second");
        widgets::showErrorBox("two");
        QCOMPARE(boxes.captions, QStringList({"First", "Second"}));
        QCOMPARE(boxes.texts, QStringList({"one.", "two."}));
    }

    void exceptionFromEventHandlerIsShownAndLoopGoesOn() {
        ErrorBoxRecorder boxes;
        bool later = false;
        QTimer::singleShot(0, [] { throw platform::Error("Stream write error"); });
        QTimer::singleShot(0, [] { throw std::runtime_error("library text"); });
        QTimer::singleShot(0, [&] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(boxes.texts, QStringList({"Stream write error.", "library text."}));
    }

    // A failure found inside a notification is shown once that notification has returned.
    void laterBoxFollowsTheRunningHandler() {
        ErrorBoxRecorder boxes;
        widgets::showErrorBoxLater("Asynchronous socket error 104");
        QVERIFY(boxes.texts.isEmpty());
        QTRY_COMPARE(boxes.texts, QStringList({"Asynchronous socket error 104."}));
    }

    // Real boxes: failures that arise while one is open do not open boxes of their own, nested or
    // not; events go on; when it closes, one box shows the last of them unchanged and their count.
    void failuresWhileABoxIsOpenFollowInOneBox() {
        widgets::setApplicationTitle("Quorrel v.2.0");
        QStringList seen; // caption | text | line below, of each box as it opens
        int eventsWhileOpen = 0;
        int ticks = 0;
        BoxWatcher watcher([&](QMessageBox* box, bool opened) {
            if (opened) {
                ticks = 0;
                seen << box->windowTitle() + " | " + box->text() + " | " + box->informativeText();
            }
            ++ticks;
            if (seen.size() == 1 && ticks == 1) {
                QTimer::singleShot(0, [] { throw platform::Error("Asynchronous socket error 104"); });
                QTimer::singleShot(0, [] { throw platform::Error("Asynchronous socket error 104"); });
                QTimer::singleShot(0, [] { widgets::showErrorBox("Asynchronous socket error 111"); });
                QTimer::singleShot(0, [&] { ++eventsWhileOpen; });
            }
            if (ticks == 10)
                box->button(QMessageBox::Ok)->click();
        });
        watcher.start();
        widgets::showErrorBox("Asynchronous socket error 104");
        watcher.stop();

        QCOMPARE(watcher.mostOpen(), 1);
        QCOMPARE(seen,
                 QStringList({"Quorrel v.2.0 | Asynchronous socket error 104. | ",
                              "Quorrel v.2.0 | Asynchronous socket error 111. | 3 more errors followed while the box "
                              "was open; this is the last of them."}));
        QCOMPARE(eventsWhileOpen, 1);
        QVERIFY(openBoxes().isEmpty());
    }

    void runGuardedShowsAndReturns() {
        ErrorBoxRecorder boxes;
        bool after = false;
        widgets::runGuarded([] { throw platform::Error("in create handler"); });
        after = true;
        QVERIFY(after);
        QCOMPARE(boxes.texts, QStringList({"in create handler."}));
    }
};

PLATFORM_TEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
