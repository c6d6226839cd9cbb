#include "Application.h"
#include "Error.h"
#include "ErrorBox.h"
#include "ErrorBoxRecorder.h"
#include "TestMain.h"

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
        QCOMPARE(platform::errorBoxText(message), shown);
    }

    void captionIsTheTitleAtThatMoment() {
        ErrorBoxRecorder boxes;
        platform::setApplicationTitle("First");
        platform::showErrorBox("one");
        platform::setApplicationTitle("Second");
        platform::showErrorBox("two");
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

    void runGuardedShowsAndReturns() {
        ErrorBoxRecorder boxes;
        bool after = false;
        platform::runGuarded([] { throw platform::Error("in create handler"); });
        after = true;
        QVERIFY(after);
        QCOMPARE(boxes.texts, QStringList({"in create handler."}));
    }
};

PLATFORM_TEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
