// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/scanner/ScanTestSupport.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <atomic>

using namespace scantest;

// Closing the window ends hand-overs for the whole process, so each case runs on its own here.
class TestDispatchClose : public QObject {
    Q_OBJECT
private slots:
    void programEndsAtOnceWhenClosedDuringScan();
    void closingLetsWaitingWorkersGoAndFreezesTheWindow();
    void wholeRangeUnderLowDescriptorLimit_data();
    void wholeRangeUnderLowDescriptorLimit();
};

void TestDispatchClose::programEndsAtOnceWhenClosedDuringScan() {
    QProcess scanner;
    scanner.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    scanner.start(QCoreApplication::applicationDirPath() + QStringLiteral("/scan_exit_helper"));
    QVERIFY(scanner.waitForStarted());
    // Its stuck workers would hold it for a minute; anything near that is a hang.
    QVERIFY(scanner.waitForFinished(30000));
    QCOMPARE(scanner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(scanner.exitCode(), 0);
    qInfo("closed during a scan, the scanner ended %lld ms after its start", clock.elapsed());
}

void TestDispatchClose::closingLetsWaitingWorkersGoAndFreezesTheWindow() {
    ErrorBoxRecorder errors;
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    setRange(form, "10.0.0.1", "10.0.0.100");
    std::atomic<bool> closed = false;
    std::atomic<int> handedOverAfterClose = 0;
    form.setHostProbe([&](TScanThread& worker) {
        for (;;) { // hands over until the program ends
            worker.Synchronize([&] {
                if (closed)
                    ++handedOverAfterClose;
            });
            QThread::msleep(2);
        }
    });
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    QTRY_COMPARE(form.ThreadCount, 100);

    QVERIFY(form.close());
    closed = true;
    const QString running = form.Status->panelText(0);
    QVERIFY(QTest::qWaitFor([] { return TScanThread::liveCount() == 0; }, 5000));
    QCOMPARE(handedOverAfterClose.load(), 0);
    // The count-outs of a closing program leave the window as it was.
    QCOMPARE(form.ThreadCount, 100);
    QCOMPARE(form.Status->panelText(0), running);
    QCOMPARE(errors.texts, QStringList());
}

void TestDispatchClose::wholeRangeUnderLowDescriptorLimit_data() {
    QTest::addColumn<int>("descriptors");
    QTest::newRow("128") << 128;
    QTest::newRow("64") << 64;
}

// Workers hold no descriptor of their own, and no more of them run at once than the descriptors
// allow: a scan of a whole /24 whose probes each use a socket completes under a low limit.
void TestDispatchClose::wholeRangeUnderLowDescriptorLimit() {
    QFETCH(int, descriptors);
    QProcess scanner;
    scanner.setProcessChannelMode(QProcess::ForwardedChannels);
    scanner.start(QCoreApplication::applicationDirPath() + QStringLiteral("/scan_limits_helper"),
                  {QString::number(descriptors)});
    QVERIFY(scanner.waitForStarted());
    QVERIFY(scanner.waitForFinished(60000));
    QCOMPARE(scanner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(scanner.exitCode(), 0);
}

PLATFORM_TEST_MAIN(TestDispatchClose)
#include "tst_dispatch_close.moc"
