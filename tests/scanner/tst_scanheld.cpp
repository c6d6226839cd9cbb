// SPDX-License-Identifier: GPL-3.0-or-later
// What the scans read once each: a value held for the workers of one scan, and the user's
// Kerberos ticket as the program's probe sees it.

#include "scanner/HostProbe.h"
#include "scanner/ScanHeld.h"
#include "scanner/ScanThread.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestTicket.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>

using namespace scanner;

namespace {

// Runs `count` workers of `run` at once, each calling `probe` on its own thread, and waits until
// all have ended.
void runWorkers(const std::shared_ptr<ScanRun>& run, int count) {
    std::vector<std::unique_ptr<TScanThread>> workers;
    for (int i = 0; i < count; ++i)
        workers.push_back(std::make_unique<TScanThread>(run));
    for (const auto& worker : workers)
        worker->start();
    for (const auto& worker : workers)
        QVERIFY(QTest::qWaitFor([&] { return worker->isFinished(); }, 20000));
}

// A scan whose workers each record what `get` gives them.
template <typename T> struct RecordingScan {
    std::shared_ptr<ScanRun> run;
    std::mutex mutex;
    QList<T> seen;

    explicit RecordingScan(std::function<T()> get) {
        run = std::make_shared<ScanRun>(nullptr, [this, get = std::move(get)](TScanThread&) {
            const T value = get();
            const std::lock_guard lock(mutex);
            seen << value;
        });
    }
};

QStringList realmsOf(const std::optional<KerberosTicket>& ticket) {
    return ticket ? ticket->realms : QStringList{"none"};
}

} // namespace

class TestScanHeld : public QObject {
    Q_OBJECT

private slots:
    // The workers of one scan share one reading; the next scan reads again; outside a scan every
    // call reads.
    void readOncePerScan() {
        std::atomic<int> reads = 0;
        ScanHeld<int> held([&] { return ++reads; });
        RecordingScan<int> first([&] { return held.get(); });
        runWorkers(first.run, 20);
        QCOMPARE(first.seen, QList<int>(20, 1));
        RecordingScan<int> second([&] { return held.get(); });
        runWorkers(second.run, 20);
        QCOMPARE(second.seen, QList<int>(20, 2));
        QCOMPARE(reads.load(), 2);
        QCOMPARE(held.get(), 3);
        QCOMPARE(held.get(), 4);
    }

    // A late worker of a scan given up reads for itself and leaves the newer scan's reading alone.
    void abandonedScanLeavesTheNewerOneAlone() {
        std::atomic<int> reads = 0;
        ScanHeld<int> held([&] { return ++reads; });
        RecordingScan<int> older([&] { return held.get(); });
        RecordingScan<int> newer([&] { return held.get(); });
        older.run->retire();
        runWorkers(newer.run, 1);
        runWorkers(older.run, 1);
        runWorkers(newer.run, 1);
        QCOMPARE(newer.seen, (QList<int>{1, 1}));
        QCOMPARE(older.seen, QList<int>{2});
        QCOMPARE(reads.load(), 2);
    }

    // The program's probe reads the credential cache when a scan starts: a ticket taken while a
    // scan runs counts from the next scan on, at once, and a scan sees one ticket throughout.
    void ticketFollowsTheScan() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("ccache"));
        const QByteArray before = qgetenv("KRB5CCNAME");
        const std::optional<QByteArray> cache = writeTicketCache(path, "alice", "ONE.TEST");
        QVERIFY(cache);
        qputenv("KRB5CCNAME", *cache);
        const ProbeServices services = orliskServices().probeServices;

        RecordingScan<QStringList> first([&] { return realmsOf(services.kerberosTicket()); });
        runWorkers(first.run, 4);
        QVERIFY(writeTicketCache(path, "alice", "TWO.TEST"));
        runWorkers(first.run, 4);
        RecordingScan<QStringList> second([&] { return realmsOf(services.kerberosTicket()); });
        runWorkers(second.run, 4);
        QVERIFY(QFile::remove(path));
        RecordingScan<QStringList> third([&] { return realmsOf(services.kerberosTicket()); });
        runWorkers(third.run, 4);
        before.isNull() ? qunsetenv("KRB5CCNAME") : qputenv("KRB5CCNAME", before);

        QCOMPARE(first.seen, QList<QStringList>(8, {"ONE.TEST"}));
        QCOMPARE(second.seen, QList<QStringList>(4, {"TWO.TEST"}));
        QCOMPARE(third.seen, QList<QStringList>(4, {"none"}));
    }
};

PLATFORM_TEST_MAIN(TestScanHeld)
#include "tst_scanheld.moc"
