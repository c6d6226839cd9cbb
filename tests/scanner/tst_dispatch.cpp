// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/Error.h"
#include "tests/scanner/ScanTestSupport.h"
#include "tests/support/BoxAnswerer.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowPauses.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

using namespace scantest;

namespace {

const QString kThreadsText = QStringLiteral("Запущено потоков: %1");
const QString kFoundText = QStringLiteral("Найдено: %1");

QList<quint32> addresses(const QString& prefix, int first, int last) {
    QList<quint32> list;
    for (int n = first; n <= last; ++n)
        list << inetAddr(prefix + QString::number(n));
    return list;
}

void randomPause(int maxMicroseconds) {
    QThread::usleep(QRandomGenerator::global()->bounded(maxMicroseconds));
}

} // namespace

// The Scan command with fake probes: what starts, in which order, and what the window shows.
class TestDispatch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rangesOfAScan_data();
    void rangesOfAScan();
    void countInsFollowTheLastStart();
    void progressFollowsCountOuts_data();
    void progressFollowsCountOuts();
    void scanEndsWithEmptyBarAndFoundHosts();
    void failedProbeStillCountsOut_data();
    void failedProbeStillCountsOut();
    void rescanDuringScanKeepsEarlierWorkersOut();
    void refusedThreadEndsTheCommand();
    void destroyedWindowLeavesNoWorkerBehind();
    void repeatedPressesKeepThreadsAndDescriptorsBounded();

private:
    void pressScan() { QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton); }
    bool scanEnds() {
        return QTest::qWaitFor([&] { return TScanThread::liveCount() == 0; }, 20000);
    }
    QStringList topLevelTexts() const {
        QStringList texts;
        for (int i = 0; i < m_form->tvResult->topLevelItemCount(); ++i)
            texts << m_form->tvResult->topLevelItem(i)->text(0);
        return texts;
    }

    ErrorBoxRecorder* m_errors = nullptr;
    TMainForm* m_form = nullptr;
};

void TestDispatch::init() {
    m_errors = new ErrorBoxRecorder;
    m_form = new TMainForm;
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
}

void TestDispatch::cleanup() {
    QVERIFY(scanEnds());
    delete std::exchange(m_form, nullptr);
    delete m_errors;
}

void TestDispatch::rangesOfAScan_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<quint32>>("workers");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QStringList>("boxes");

    const int untouched = 77; // the range the bar had before the press
    const QString rangeDialog = QStringLiteral("Error|Недопустимый диапазон|%1|OK").arg(int(QMessageBox::Critical));

    QTest::newRow("the initial range") << "192.168.1.1"
                                       << "192.168.1.254" << addresses("192.168.1.", 1, 254) << 253 << QStringList()
                                       << QStringList();
    QTest::newRow("one address") << "10.0.0.5"
                                 << "10.0.0.5" << addresses("10.0.0.", 5, 5) << 0 << QStringList() << QStringList();
    QTest::newRow("the whole /24") << "10.0.0.0"
                                   << "10.0.0.255" << addresses("10.0.0.", 0, 255) << 255 << QStringList()
                                   << QStringList();
    QTest::newRow("leaves the /24") << "192.168.1.10"
                                    << "192.168.2.10" << QList<quint32>() << untouched << QStringList{rangeDialog}
                                    << QStringList();
    QTest::newRow("differs in octet 1") << "10.0.0.1"
                                        << "11.0.0.1" << QList<quint32>() << untouched << QStringList{rangeDialog}
                                        << QStringList();
    QTest::newRow("last below first") << "192.168.1.200"
                                      << "192.168.1.100" << QList<quint32>() << untouched << QStringList()
                                      << QStringList{"TProgressBar property out of range."};
    QTest::newRow("up to all ones") << "255.255.255.250"
                                    << "255.255.255.255" << (addresses("255.255.255.", 250, 254) << quint32(0xFFFFFFFF))
                                    << 5 << QStringList() << QStringList();
}

void TestDispatch::rangesOfAScan() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<quint32>, workers);
    QFETCH(int, maximum);
    QFETCH(QStringList, dialogs);
    QFETCH(QStringList, boxes);

    // What an earlier scan left: a host in the tree, a found count, a range of its own.
    m_form->tvResult->addTopLevelItem(new QTreeWidgetItem(QStringList{"EARLIER"}));
    m_form->SetFoundCount(1);
    m_form->ProgressBar->setRange(0, 77);
    m_form->ProgressBar->setValue(40);

    QList<quint32> created;
    m_form->setBeforeWorkerStart([&](TScanThread& worker) { created << worker.Address; });
    std::mutex probedLock;
    QList<quint32> probed;
    m_form->setHostProbe([&](TScanThread& worker) {
        std::lock_guard lock(probedLock);
        probed << worker.Address;
    });
    setRange(*m_form, from, to);

    BoxAnswerer answerer;
    pressScan();
    QVERIFY(scanEnds());

    QCOMPARE(created, workers);
    std::sort(probed.begin(), probed.end());
    std::sort(workers.begin(), workers.end());
    QCOMPARE(probed, workers);
    QCOMPARE(answerer.summaries(), dialogs);
    QCOMPARE(m_errors->texts, boxes);
    QCOMPARE(m_form->ProgressBar->minimum(), 0);
    QCOMPARE(m_form->ProgressBar->maximum(), maximum);
    QCOMPARE(m_form->ProgressBar->value(), 0);
    QCOMPARE(m_form->tvResult->topLevelItemCount(), 0);
    QCOMPARE(m_form->ThreadCount, 0);
    QCOMPARE(m_form->FoundCount, 0);
    QCOMPARE(m_form->Status->panelText(0), kThreadsText.arg(0));
    QCOMPARE(m_form->Status->panelText(1), kFoundText.arg(0));
}

void TestDispatch::countInsFollowTheLastStart() {
    setRange(*m_form, "192.168.1.1", "192.168.1.254");
    QList<int> countAtStart;
    m_form->setBeforeWorkerStart([&](TScanThread&) { countAtStart << m_form->ThreadCount; });
    std::atomic<int> highest = 0;
    std::atomic<bool> hold = true;
    m_form->setHostProbe([&](TScanThread& worker) {
        while (hold)
            QThread::msleep(1);
        worker.Synchronize([&] { highest = std::max(highest.load(), m_form->ThreadCount); });
    });

    // Called straight, so that no event is processed between its return and the checks.
    m_form->BitBtn1Click();
    QCOMPARE(countAtStart, QList<int>(254, 0));
    QCOMPARE(TScanThread::liveCount(), 254);
    QCOMPARE(m_form->ThreadCount, 0);
    QCOMPARE(m_form->Status->panelText(0), kThreadsText.arg(0));

    // Every worker counts in while the others hold in their probes.
    QTRY_COMPARE(m_form->ThreadCount, 254);
    QCOMPARE(m_form->Status->panelText(0), kThreadsText.arg(254));
    QCOMPARE(m_form->ProgressBar->value(), 0); // the bar does not move as workers count in
    hold = false;
    QVERIFY(scanEnds());
    QCOMPARE(highest.load(), 254);
    QCOMPARE(m_form->ThreadCount, 0);
}

void TestDispatch::progressFollowsCountOuts_data() {
    QTest::addColumn<int>("addresses");
    QTest::addColumn<QString>("counts"); // + for a count-in, - for a count-out
    QTest::addColumn<QList<int>>("positions");

    QTest::newRow("all in, then all out") << 4 << "++++----" << QList<int>{0, 0, 0, 0, 0, 1, 2, 0};
    QTest::newRow("count-ins never move the bar") << 4 << "++-++---" << QList<int>{0, 0, 2, 2, 2, 1, 2, 0};
    QTest::newRow("an early end moves the bar back") << 3 << "+-++--+-" << QList<int>{0, 0, 0, 0, 1, 0, 0, 0};
    QTest::newRow("one address") << 1 << "+-" << QList<int>{0, 0};
}

void TestDispatch::progressFollowsCountOuts() {
    QFETCH(int, addresses);
    QFETCH(QString, counts);
    QFETCH(QList<int>, positions);

    m_form->ProgressBar->setRange(0, addresses - 1);
    m_form->ProgressBar->setValue(0);
    QList<int> seen;
    for (QChar step : counts) {
        m_form->SetThreadCount(m_form->ThreadCount + (step == '+' ? 1 : -1));
        seen << m_form->ProgressBar->value();
    }
    QCOMPARE(seen, positions);
    QCOMPARE(m_form->Status->panelText(0), kThreadsText.arg(0));
}

void TestDispatch::scanEndsWithEmptyBarAndFoundHosts() {
    setRange(*m_form, "192.168.1.1", "192.168.1.254");
    m_form->setHostProbe([](TScanThread& worker) {
        randomPause(3000);
        const int n = lastOctet(worker.Address);
        if (n % 10 == 0)
            showHost(worker, QStringLiteral("PC%1").arg(n));
    });
    pressScan();
    QVERIFY(scanEnds());

    QCOMPARE(m_form->Status->panelText(0), kThreadsText.arg(0));
    QCOMPARE(m_form->ProgressBar->value(), m_form->ProgressBar->minimum());
    QCOMPARE(m_form->tvResult->topLevelItemCount(), 25);
    QCOMPARE(m_form->FoundCount, 25);
    QCOMPARE(m_form->Status->panelText(1), kFoundText.arg(m_form->tvResult->topLevelItemCount()));
}

void TestDispatch::failedProbeStillCountsOut_data() {
    QTest::addColumn<bool>("onMainThread");
    QTest::addColumn<bool>("ownError");
    QTest::newRow("hand-over raises our error on the main thread") << true << true;
    QTest::newRow("hand-over raises a library error on the main thread") << true << false;
    QTest::newRow("probe raises on its own thread") << false << false;
}

void TestDispatch::failedProbeStillCountsOut() {
    QFETCH(bool, onMainThread);
    QFETCH(bool, ownError);
    setRange(*m_form, "10.0.0.1", "10.0.0.50");
    const QString message = QStringLiteral("Host went away");
    std::atomic<int> raisedAgain = 0;
    m_form->setHostProbe([&](TScanThread& worker) {
        auto fail = [&] {
            if (ownError)
                throw platform::Error(message);
            throw std::runtime_error(message.toStdString());
        };
        randomPause(2000);
        if (!onMainThread)
            fail();
        try {
            worker.Synchronize(fail);
        } catch (const std::exception& e) {
            if (platform::messageOf(e) == message)
                ++raisedAgain;
            throw;
        }
    });
    pressScan();
    QVERIFY(scanEnds());

    QCOMPARE(raisedAgain.load(), onMainThread ? 50 : 0);
    QCOMPARE(m_form->ThreadCount, 0);
    QCOMPARE(m_form->Status->panelText(0), kThreadsText.arg(0));
    QCOMPARE(m_form->ProgressBar->value(), 0);
    QCOMPARE(m_errors->texts, QStringList()); // a worker's failure ends it silently
}

void TestDispatch::rescanDuringScanKeepsEarlierWorkersOut() {
    std::atomic<bool> holdEarlier = true;
    setRange(*m_form, "10.0.1.1", "10.0.1.20");
    m_form->setHostProbe([&](TScanThread& worker) {
        while (holdEarlier)
            QThread::msleep(1);
        showHost(worker, QStringLiteral("old%1").arg(lastOctet(worker.Address)));
    });
    pressScan();
    QTRY_COMPARE(m_form->ThreadCount, 20);

    setRange(*m_form, "10.0.2.1", "10.0.2.5");
    m_form->setHostProbe([&](TScanThread& worker) {
        showHost(worker, QStringLiteral("new%1").arg(lastOctet(worker.Address)));
        randomPause(2000);
    });
    pressScan();
    QCOMPARE(m_form->ThreadCount, 0);
    QCOMPARE(m_form->tvResult->topLevelItemCount(), 0);
    holdEarlier = false;
    QVERIFY(scanEnds());

    QStringList hosts = topLevelTexts();
    hosts.sort();
    QCOMPARE(hosts, (QStringList{"new1", "new2", "new3", "new4", "new5"}));
    QCOMPARE(m_form->FoundCount, 5);
    QCOMPARE(m_form->Status->panelText(1), kFoundText.arg(5));
    QCOMPARE(m_form->ThreadCount, 0);
    QCOMPARE(m_form->Status->panelText(0), kThreadsText.arg(0));
    QCOMPARE(m_form->ProgressBar->maximum(), 4);
    QCOMPARE(m_form->ProgressBar->value(), 0);
}

void TestDispatch::refusedThreadEndsTheCommand() {
    setRange(*m_form, "10.0.0.1", "10.0.0.5");
    QList<int> created;
    m_form->setBeforeWorkerStart([&](TScanThread& worker) {
        created << lastOctet(worker.Address);
        // A stack below the system's least: the system refuses to set up the thread.
        if (lastOctet(worker.Address) == 3)
            worker.setStackSize(1);
    });
    std::atomic<int> probed = 0;
    m_form->setHostProbe([&](TScanThread&) { ++probed; });
    pressScan();
    QVERIFY(scanEnds());

    QCOMPARE(created, (QList<int>{1, 2, 3}));
    QCOMPARE(probed.load(), 2); // the workers started before it go on
    QCOMPARE(m_errors->texts, QStringList{"Thread creation error: Invalid argument."});
    QCOMPARE(m_form->ThreadCount, 0);
}

void TestDispatch::destroyedWindowLeavesNoWorkerBehind() {
    setRange(*m_form, "10.0.0.0", "10.0.0.255");
    m_form->setHostProbe([](TScanThread& worker) { showHost(worker, QStringLiteral("PC")); });
    m_form->BitBtn1Click();
    QCOMPARE(TScanThread::liveCount(), 256);
    // No event is processed after this: the window's end itself sees its workers released.
    delete std::exchange(m_form, nullptr);
    QCOMPARE(TScanThread::liveCount(), 0);
}

namespace {

int threadsOfThisProcess() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

int descriptorsOfThisProcess() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

} // namespace

// Scan pressed again and again while every probe is slow (a reverse lookup that takes its time):
// the workers of earlier scans that have not started never start, those running end by themselves,
// and neither threads nor descriptors grow with the presses. The window keeps answering, and the
// last scan still shows all of its hosts.
void TestDispatch::repeatedPressesKeepThreadsAndDescriptorsBounded() {
    setRange(*m_form, "10.0.0.1", "10.0.0.254");
    m_form->setHostProbe([](TScanThread& worker) {
        QThread::msleep(600);
        if (!worker.abandoned())
            showHost(worker, QStringLiteral("PC%1").arg(lastOctet(worker.Address)));
    });
    const int descriptorsBefore = descriptorsOfThisProcess();
    int mostThreads = 0;
    int mostDescriptors = 0;
    WindowPauses watch([&] {
        mostThreads = std::max(mostThreads, threadsOfThisProcess());
        mostDescriptors = std::max(mostDescriptors, descriptorsOfThisProcess());
    });
    watch.start(20);
    for (int press = 0; press < 30; ++press) {
        pressScan();
        QTest::qWait(100);
    }
    QVERIFY(scanEnds());
    watch.stop();
    const qint64 longestPause = watch.longestMs();
    qInfo("30 presses: at most %d threads and %d descriptors (%d before), longest pause of the window %lld ms",
          mostThreads, mostDescriptors, descriptorsBefore, longestPause);
    QVERIFY(mostThreads < 300);
    QVERIFY2(mostDescriptors < descriptorsBefore + 16, "descriptors grew with the workers");
    // How long the window may take to answer is a figure of the scan benchmark, measured on a quiet
    // machine; here, where other work may hold the processor for seconds, only a window that stops
    // answering for good fails.
    QVERIFY2(longestPause < 30000, "the window stopped answering");
    QCOMPARE(m_form->FoundCount, 254);
    QCOMPARE(m_form->ThreadCount, 0);
}

PLATFORM_TEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
