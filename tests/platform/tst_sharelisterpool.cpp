// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/ShareListerPool.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <future>
#include <set>

using platform::ShareListerPool;
using platform::ShareListing;
using sharelister::ShareType;
using Shares = std::optional<ShareListing>;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Shares)

namespace {

ShareListerPool::Options standIn(int helpers = 2, std::chrono::milliseconds deadline = 1000ms) {
    ShareListerPool::Options options;
    options.program = QStringLiteral(SHARELISTER_STANDIN);
    options.helpers = helpers;
    options.deadline = deadline;
    options.shutdownGrace = 300ms;
    return options;
}

// Whether a process of ours still exists; a helper that died but was not reaped still does.
bool exists(pid_t pid) {
    return kill(pid, 0) == 0;
}

pid_t pidOf(const Shares& shares) {
    return shares && shares->size() == 1 ? shares->first().name.toInt() : -1;
}

// Shares that are all folders.
ShareListing folders(const QStringList& names) {
    ShareListing listing;
    for (const QString& name : names)
        listing.append({name, ShareType::Disk});
    return listing;
}

const ShareListing kPc1Shares{{"C$", ShareType::Disk}, {"IPC$", ShareType::Ipc}, {"Docs", ShareType::Disk}};

// Runs one listing per host, all at once, each from a thread of its own (as scan workers do).
QList<Shares> listAtOnce(ShareListerPool& pool, const QStringList& hosts) {
    std::vector<std::future<Shares>> pending;
    for (const QString& host : hosts)
        pending.push_back(std::async(std::launch::async, [&pool, host] { return pool.listShares(host); }));
    QList<Shares> results;
    for (auto& p : pending)
        results.append(p.get());
    return results;
}

// The process ids of `count` helpers that are made to answer at once (they meet at a barrier
// first), so that each of the listings takes a helper of its own.
std::set<pid_t> helpersMeeting(ShareListerPool& pool, int count) {
    QTemporaryDir meetingPoint;
    const QString barrier = QStringLiteral("barrier:%1:%2").arg(meetingPoint.path()).arg(count);
    std::set<pid_t> helpers;
    for (const Shares& shares : listAtOnce(pool, QStringList(count, barrier)))
        helpers.insert(pidOf(shares));
    return helpers;
}

ShareListing numbered(int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("share-%1").arg(i));
    return folders(names);
}

} // namespace

class TestShareListerPool : public QObject {
    Q_OBJECT
private slots:
    void reply_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<Shares>("expected");
        QTest::newRow("shares in the server's order") << "PC1" << Shares(kPc1Shares);
        QTest::newRow("every type of share") << "printers"
                                             << Shares(ShareListing{{"Docs", ShareType::Disk},
                                                                    {"LaserJet", ShareType::Printer},
                                                                    {"COM1", ShareType::Device},
                                                                    {"IPC$", ShareType::Ipc}});
        QTest::newRow("listed, no share") << "empty" << Shares(ShareListing{});
        QTest::newRow("listing failed") << "fail" << Shares();
        QTest::newRow("names a text framing would break")
            << "odd-names"
            << Shares(folders({"", "two\nlines", QString::fromUtf8("nul\0byte", 8), "OSL1",
                               QString::fromUtf8("Документы"), QString(5000, 'x')}));
        QTest::newRow("reply larger than a socket buffer") << "many:20000" << Shares(numbered(20000));
        QTest::newRow("host name as UTF-8") << QString::fromUtf8("Сервер 1") << Shares(folders({"Сервер 1"}));
        QTest::newRow("helper crashes") << "crash" << Shares();
        QTest::newRow("helper hangs") << "hang" << Shares();
        QTest::newRow("helper answers garbage") << "garbage" << Shares();
        QTest::newRow("helper names an unknown share type") << "bad-type" << Shares();
        QTest::newRow("helper dies mid-reply") << "truncated" << Shares();
    }
    void reply() {
        QFETCH(QString, host);
        QFETCH(Shares, expected);
        ShareListerPool pool(standIn());
        QCOMPARE(pool.listShares(host), expected);
    }

    // The listing of a host whose helper breaks fails alone: listings running beside it succeed,
    // the broken helper is reaped, and a new one takes its place.
    void brokenHelperCostsOnlyItsHost_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("crash") << "crash";
        QTest::newRow("hang past the deadline") << "hang";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("dies mid-reply") << "truncated";
    }
    void brokenHelperCostsOnlyItsHost() {
        QFETCH(QString, host);
        ShareListerPool pool(standIn(3, 3s));
        const std::set<pid_t> helpers = helpersMeeting(pool, 3);
        QVERIFY(!helpers.contains(-1));
        QCOMPARE(helpers.size(), size_t(3));

        QElapsedTimer clock;
        clock.start();
        const QList<Shares> results = listAtOnce(pool, {"PC1", host, "PC1", "PC1", "PC1", "PC1"});
        QVERIFY2(clock.elapsed() < 10000, "the deadline did not end the listing");
        const Shares pc1 = kPc1Shares;
        for (qsizetype i = 0; i < results.size(); ++i)
            QCOMPARE(results.at(i), i == 1 ? Shares() : pc1);

        const std::set<pid_t> now = helpersMeeting(pool, 3);
        QVERIFY(!now.contains(-1));
        QCOMPARE(now.size(), size_t(3));
        std::vector<pid_t> gone;
        std::set_difference(helpers.begin(), helpers.end(), now.begin(), now.end(), std::back_inserter(gone));
        QCOMPARE(gone.size(), size_t(1));
        QVERIFY2(!exists(gone.front()), "the broken helper was not reaped");
    }

    // Every helper meets the others at a barrier before it answers: listings that ran one after
    // the other would never get there and would fail at the deadline.
    void listingsRunInParallel() {
        ShareListerPool pool(standIn(4, 10s));
        const std::set<pid_t> helpers = helpersMeeting(pool, 4);
        QVERIFY(!helpers.contains(-1));
        QCOMPARE(helpers.size(), size_t(4));
    }

    // However many workers ask at once, no more helpers than the limit run; they outlive the worker
    // threads that started them and serve the next scan.
    void helpersAreLimitedAndLongLived() {
        ShareListerPool pool(standIn(3));
        std::set<pid_t> helpers;
        for (const Shares& shares : listAtOnce(pool, QStringList(40, "pid")))
            helpers.insert(pidOf(shares));
        QVERIFY(!helpers.contains(-1));
        QVERIFY(helpers.size() <= 3);
        for (int i = 0; i < 6; ++i)
            QVERIFY(helpers.contains(pidOf(pool.listShares("pid"))));
    }

    // A helper that dies while idle is noticed when it is next taken, and a fresh one serves the
    // host instead of the host failing.
    void helperThatDiedWhileIdleFailsNoHost() {
        ShareListerPool pool(standIn(1));
        const pid_t quitter = pidOf(pool.listShares("quit-after"));
        QVERIFY(quitter > 0);
        QTRY_VERIFY(isZombie(quitter));
        QCOMPARE(pool.listShares("PC1"), Shares(kPc1Shares));
        QVERIFY(!exists(quitter));
    }

    void missingProgramFailsTheListing() {
        ShareListerPool::Options options = standIn();
        options.program = "/nonexistent/orlisk-share-lister";
        ShareListerPool pool(options);
        QCOMPARE(pool.listShares("PC1"), Shares());
        QCOMPARE(pool.listShares("PC1"), Shares());
    }

    // Closing the pool ends every helper: idle ones leave at the end of their input, one that
    // ignores it is killed after the grace, a listing still running returns as failed, and later
    // listings fail at once.
    void shutDownEndsEveryHelper() {
        ShareListerPool pool(standIn(4, 60s));
        std::future<Shares> running = std::async(std::launch::async, [&pool] { return pool.listShares("hang"); });
        QTest::qWait(200);
        std::set<pid_t> helpers;
        for (const Shares& shares : listAtOnce(pool, {"pid", "stubborn"}))
            helpers.insert(pidOf(shares));
        QCOMPARE(helpers.size(), size_t(2));
        QVERIFY(!helpers.contains(-1));

        pool.shutDown();
        QCOMPARE(running.wait_for(0s), std::future_status::ready);
        QCOMPARE(running.get(), Shares());
        for (const pid_t pid : helpers)
            QVERIFY(!exists(pid));
        QCOMPARE(pool.listShares("PC1"), Shares());
    }

private:
    static bool isZombie(pid_t pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close > 0 && line.mid(close + 2, 1) == "Z";
    }
};

PLATFORM_TEST_MAIN(TestShareListerPool)
#include "tst_sharelisterpool.moc"
