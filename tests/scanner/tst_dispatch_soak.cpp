// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/scanner/ScanTestSupport.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTest>
#include <atomic>

using namespace scantest;

namespace {

int systemThreads() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Scan after scan of a whole /24 with probes of random short delays, some of them finding hosts.
class TestDispatchSoak : public QObject {
    Q_OBJECT
private slots:
    void twentyScansInARow();
};

void TestDispatchSoak::twentyScansInARow() {
    ErrorBoxRecorder errors;
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    setRange(form, "10.0.0.0", "10.0.0.255");
    std::atomic<int> probes = 0;
    form.setHostProbe([&](TScanThread& worker) {
        ++probes;
        QThread::usleep(QRandomGenerator::global()->bounded(5000));
        if (lastOctet(worker.Address) % 32 == 0)
            showHost(worker, QStringLiteral("PC%1").arg(lastOctet(worker.Address)));
        QThread::usleep(QRandomGenerator::global()->bounded(2000));
    });
    const int threadsBefore = systemThreads();

    for (int scan = 1; scan <= 20; ++scan) {
        probes = 0;
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        QVERIFY2(QTest::qWaitFor([] { return TScanThread::liveCount() == 0; }, 60000),
                 qPrintable(QStringLiteral("scan %1: %2 workers left").arg(scan).arg(TScanThread::liveCount())));
        QCOMPARE(probes.load(), 256);
        QCOMPARE(form.ThreadCount, 0);
        QCOMPARE(form.Status->panelText(0), QStringLiteral("Запущено потоков: 0"));
        QCOMPARE(form.ProgressBar->value(), 0);
        QCOMPARE(form.FoundCount, 8);
        QCOMPARE(form.tvResult->topLevelItemCount(), 8);
        QCOMPARE(form.Status->panelText(1), QStringLiteral("Найдено: 8"));
        // Released workers have ended their system threads too (Qt's own idle helpers may end as well).
        QTRY_VERIFY2(systemThreads() <= threadsBefore, qPrintable(QString::number(systemThreads())));
    }
    QCOMPARE(errors.texts, QStringList());
}

PLATFORM_TEST_MAIN(TestDispatchSoak)
#include "tst_dispatch_soak.moc"
