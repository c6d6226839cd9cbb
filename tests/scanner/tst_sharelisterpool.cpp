// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/sharelister/ShareListerPool.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <set>

using sharelister::FailureReason;
using sharelister::ListingFailure;
using sharelister::ListingRequest;
using sharelister::ListingResult;
using sharelister::LogonKind;
using sharelister::ShareListerPool;
using sharelister::ShareListing;
using sharelister::ShareType;
using Shares = std::optional<ShareListing>;
using Failure = std::optional<ListingFailure>;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Shares)
Q_DECLARE_METATYPE(Failure)

namespace {

// A listing's shares, or nothing when it failed.
Shares sharesOf(const ListingResult& result) {
    return result.isListed() ? Shares(result.shares) : Shares();
}

Shares listed(ShareListerPool& pool, const QString& host) {
    return sharesOf(pool.listShares(host));
}

Failure failed(FailureReason reason, int systemError = 0) {
    return ListingFailure{reason, systemError};
}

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
        pending.push_back(std::async(std::launch::async, [&pool, host] { return listed(pool, host); }));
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
        QTest::addColumn<Failure>("failure");
        const Failure crashed = failed(FailureReason::HelperCrashed);
        QTest::newRow("shares in the server's order") << "PC1" << Shares(kPc1Shares) << Failure();
        QTest::newRow("every type of share") << "printers"
                                             << Shares(ShareListing{{"Docs", ShareType::Disk},
                                                                    {"LaserJet", ShareType::Printer},
                                                                    {"COM1", ShareType::Device},
                                                                    {"IPC$", ShareType::Ipc}})
                                             << Failure();
        QTest::newRow("listed, no share") << "empty" << Shares(ShareListing{}) << Failure();
        QTest::newRow("listing failed") << "fail" << Shares() << failed(FailureReason::Refused, ECONNREFUSED);
        QTest::newRow("host does not answer")
            << QStringLiteral("fail:%1").arg(ETIMEDOUT) << Shares() << failed(FailureReason::NoAnswer, ETIMEDOUT);
        QTest::newRow("host cannot be reached")
            << QStringLiteral("fail:%1").arg(EHOSTUNREACH) << Shares() << failed(FailureReason::NoAnswer, EHOSTUNREACH);
        QTest::newRow("host turns the logon away")
            << QStringLiteral("fail:%1").arg(EACCES) << Shares() << failed(FailureReason::AccessDenied, EACCES);
        QTest::newRow("host does not let the logon list")
            << QStringLiteral("fail:%1").arg(EPERM) << Shares() << failed(FailureReason::AccessDenied, EPERM);
        QTest::newRow("host resets the conversation") << QStringLiteral("fail:%1").arg(ECONNRESET) << Shares()
                                                      << failed(FailureReason::ProtocolFailure, ECONNRESET);
        QTest::newRow("names a text framing would break")
            << "odd-names"
            << Shares(folders({"", "two\nlines", QString::fromUtf8("nul\0byte", 8), "OSL1",
                               QString::fromUtf8("Документы"), QString(5000, 'x')}))
            << Failure();
        QTest::newRow("reply larger than a socket buffer") << "many:20000" << Shares(numbered(20000)) << Failure();
        QTest::newRow("host name as UTF-8")
            << QString::fromUtf8("Сервер 1") << Shares(folders({"Сервер 1"})) << Failure();
        QTest::newRow("helper crashes") << "crash" << Shares() << crashed;
        QTest::newRow("helper hangs past the deadline") << "hang" << Shares() << failed(FailureReason::NoAnswer);
        QTest::newRow("helper answers garbage") << "garbage" << Shares() << crashed;
        QTest::newRow("helper names an unknown share type") << "bad-type" << Shares() << crashed;
        QTest::newRow("helper dies mid-reply") << "truncated" << Shares() << crashed;
        QTest::newRow("empty host name") << "" << Shares() << failed(FailureReason::NotAsked, EINVAL);
        QTest::newRow("host name too long for a request")
            << QString(4097, 'x') << Shares() << failed(FailureReason::NotAsked, EINVAL);
    }
    void reply() {
        QFETCH(QString, host);
        QFETCH(Shares, expected);
        QFETCH(Failure, failure);
        ShareListerPool pool(standIn());
        const ListingResult result = pool.listShares(host);
        QCOMPARE(sharesOf(result), expected);
        QCOMPARE(result.failure, failure);
    }

    // The logon travels to the helper field by field, whatever bytes it holds; what the helper
    // cannot take is not sent at all.
    void logon_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<Shares>("expected");
        QTest::addColumn<Failure>("failure");
        const auto sent = [](const QStringList& fields) { return Shares(folders(fields)); };
        const Failure notAsked = failed(FailureReason::NotAsked, EINVAL);
        const int anonymous = int(LogonKind::Anonymous);
        const int kerberos = int(LogonKind::Kerberos);
        const int password = int(LogonKind::Password);
        QTest::newRow("anonymous") << anonymous << ""
                                   << "" << QByteArray() << sent({"anonymous", "", "", ""}) << Failure();
        QTest::newRow("anonymous sends no account it was given")
            << anonymous << "alice"
            << "LAB" << QByteArray("secret") << sent({"anonymous", "", "", ""}) << Failure();
        QTest::newRow("kerberos, the ticket's principal")
            << kerberos << "alice@LAB.TEST"
            << "" << QByteArray() << sent({"kerberos", "alice@LAB.TEST", "", ""}) << Failure();
        QTest::newRow("kerberos sends no password")
            << kerberos << "alice"
            << "LAB" << QByteArray("secret") << sent({"kerberos", "alice", "", ""}) << Failure();
        QTest::newRow("password") << password << QString::fromUtf8("Пользователь") << "LAB"
                                  << QByteArray("p\xc3\xa4ss word\0\n", 12)
                                  << sent({"password", QString::fromUtf8("Пользователь"), "LAB",
                                           QString::fromUtf8("p\xc3\xa4ss word\0\n", 12)})
                                  << Failure();
        QTest::newRow("password of the host's own account")
            << password << "bob"
            << "" << QByteArray("x") << sent({"password", "bob", "", "x"}) << Failure();
        QTest::newRow("password, empty") << password << "bob"
                                         << "" << QByteArray() << sent({"password", "bob", "", ""}) << Failure();
        QTest::newRow("password, longest")
            << password << QString(255, 'u') << QString(255, 'd') << QByteArray(255, 'p')
            << sent({"password", QString(255, 'u'), QString(255, 'd'), QString(255, 'p')}) << Failure();
        QTest::newRow("password without an account") << password << ""
                                                     << "" << QByteArray("x") << Shares() << notAsked;
        QTest::newRow("password too long") << password << "bob"
                                           << "" << QByteArray(256, 'p') << Shares() << notAsked;
        QTest::newRow("account name too long")
            << kerberos << QString(256, 'u') << "" << QByteArray() << Shares() << notAsked;
        QTest::newRow("domain too long") << password << "bob" << QString(256, 'd') << QByteArray("x") << Shares()
                                         << notAsked;
        QTest::newRow("unknown kind of logon") << 7 << "bob"
                                               << "" << QByteArray() << Shares() << notAsked;
    }
    void logon() {
        QFETCH(int, kind);
        QFETCH(QString, user);
        QFETCH(QString, domain);
        QFETCH(QByteArray, password);
        QFETCH(Shares, expected);
        QFETCH(Failure, failure);
        ShareListerPool pool(standIn());
        ListingRequest request;
        request.target = QStringLiteral("logon");
        request.signIn.kind = LogonKind(kind);
        request.signIn.user = user;
        request.signIn.domain = domain;
        request.signIn.password = sharelister::Secret(std::string_view(password.constData(), size_t(password.size())));
        const ListingResult result = pool.listShares(request);
        QCOMPARE(sharesOf(result), expected);
        QCOMPARE(result.failure, failure);
    }

    // A helper that logged on with a password lists no other host: it has ended by the time its
    // listing returns. An anonymous one, and one that used the Kerberos ticket, serve on.
    void passwordHelperEndsWithItsListing() {
        ShareListerPool pool(standIn(1));
        for (const LogonKind kind : {LogonKind::Kerberos, LogonKind::Password, LogonKind::Anonymous}) {
            ListingRequest request;
            request.target = QStringLiteral("pid");
            request.signIn.kind = kind;
            if (kind != LogonKind::Anonymous)
                request.signIn.user = QStringLiteral("alice");
            const pid_t helper = pidOf(sharesOf(pool.listShares(request)));
            QVERIFY(helper > 0);
            QCOMPARE(exists(helper), kind != LogonKind::Password);
            QCOMPARE(pidOf(listed(pool, "pid")) == helper, kind != LogonKind::Password);
        }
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
            QVERIFY(helpers.contains(pidOf(listed(pool, "pid"))));
    }

    // A helper that dies while idle is noticed when it is next taken, and a fresh one serves the
    // host instead of the host failing.
    void helperThatDiedWhileIdleFailsNoHost() {
        ShareListerPool pool(standIn(1));
        const pid_t quitter = pidOf(listed(pool, "quit-after"));
        QVERIFY(quitter > 0);
        QTRY_VERIFY(isZombie(quitter));
        QCOMPARE(listed(pool, "PC1"), Shares(kPc1Shares));
        QVERIFY(!exists(quitter));
    }

    // Listings their callers gave up (a newer scan has begun) end as cancelled: those waiting for a
    // helper at once, those whose helper is stuck on a host by ending that helper, so that every
    // helper is free for the next caller within moments instead of at the deadline.
    void abandonedListingsFreeEveryHelper() {
        ShareListerPool pool(standIn(2, 60s));
        std::atomic<bool> abandoned = false;
        const auto giveUp = [&abandoned] { return abandoned.load(); };
        std::vector<std::future<ListingResult>> stuck;
        for (int i = 0; i < 6; ++i)
            stuck.push_back(std::async(std::launch::async, [&] { return pool.listShares("hang", giveUp); }));
        QTest::qWait(300);
        for (auto& listing : stuck)
            QCOMPARE(listing.wait_for(0s), std::future_status::timeout);

        QElapsedTimer clock;
        clock.start();
        abandoned = true;
        for (auto& listing : stuck) {
            QCOMPARE(listing.wait_for(2s), std::future_status::ready);
            QCOMPARE(listing.get().failure, failed(FailureReason::Cancelled));
        }
        // Both helpers are free again: two listings that need them at the same time both succeed.
        QCOMPARE(helpersMeeting(pool, 2).size(), size_t(2));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // A listing given up before it begins asks nobody.
        QCOMPARE(pool.listShares("PC1", [] { return true; }).failure, failed(FailureReason::Cancelled));
        QCOMPARE(listed(pool, "PC1"), Shares(kPc1Shares));
    }

    // Hosts that stall hold their helpers, but only their own: once a helper has been busy past
    // the stuck time, another starts beside it, so honest hosts are listed long before the
    // stalling ones reach their deadline, and the helpers stay within the hard limit.
    void stallingHostsCostTheirHelpersOnlyBriefly() {
        ShareListerPool::Options options = standIn(2, 20s);
        options.stuckAfter = 300ms;
        options.mostStuckHelpers = 4;
        ShareListerPool pool(options);
        std::atomic<bool> done = false;
        const auto giveUp = [&done] { return done.load(); };
        std::vector<std::future<ListingResult>> stalling;
        for (int i = 0; i < 4; ++i)
            stalling.push_back(std::async(std::launch::async, [&] { return pool.listShares("hang", giveUp); }));
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(listed(pool, "PC1"), Shares(kPc1Shares));
        const qint64 honest = clock.elapsed();
        QVERIFY2(honest < 5000, qPrintable(QString::number(honest)));
        done = true;
        for (auto& listing : stalling)
            QCOMPARE(listing.get().failure, failed(FailureReason::Cancelled));
    }

    // A listing judged stalled (its host answered the negotiation and then says nothing) ends as
    // unanswered long before the deadline, and its helper is ended at once: stalled hosts leave
    // neither places nor processes behind. A helper that keeps working is not quiet, however long
    // it takes. Every reply, a failure included, is told to the judge.
    void stalledListingsEndTheirHelpers() {
        ShareListerPool::Options options = standIn(2, 20s);
        std::atomic<int> replies = 0;
        options.stalled = [](std::chrono::steady_clock::time_point quietSince, int) {
            return std::chrono::steady_clock::now() - quietSince >= 300ms;
        };
        options.replied = [&replies](std::chrono::steady_clock::time_point asked) {
            QVERIFY(asked <= std::chrono::steady_clock::now());
            ++replies;
        };
        ShareListerPool pool(options);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::future<ListingResult>> stalling;
        for (int i = 0; i < 5; ++i)
            stalling.push_back(std::async(std::launch::async, [&] { return pool.listShares("hang"); }));
        QCOMPARE(listed(pool, "PC1"), Shares(kPc1Shares));
        QCOMPARE(pool.listShares("fail").failure, failed(FailureReason::Refused, ECONNREFUSED));
        QCOMPARE(listed(pool, "spin:1500"), Shares(folders({"spin:1500"})));
        for (auto& listing : stalling)
            QCOMPARE(listing.get().failure, failed(FailureReason::NoAnswer));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(replies.load(), 3);
        // Only idle helpers are left: at most the pool's two.
        QTRY_VERIFY(childCount() <= 2);
        QCOMPARE(helpersMeeting(pool, 2).size(), size_t(2));
    }

    // A host's answers, told by the helper while it works, keep its listing going past the
    // deadline (up to the longest wait) and tell the judge how far the host got: a host that answered
    // once and fell silent is given up, one that keeps answering slowly is listed.
    void answersKeepAListingGoing_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("listed");
        QTest::newRow("answers slowly past the deadline") << "answers:6:300" << true;
        QTest::newRow("falls silent after one answer") << "answers:1-:100" << false;
        QTest::newRow("answers slowly past the longest wait") << "answers:12:300" << false;
    }
    void answersKeepAListingGoing() {
        QFETCH(QString, host);
        QFETCH(bool, listed);
        ShareListerPool::Options options = standIn(2, 1000ms);
        options.longest = 2500ms;
        std::atomic<int> mostAnswers = 0;
        options.stalled = [&mostAnswers](std::chrono::steady_clock::time_point quietSince, int answers) {
            mostAnswers = std::max(mostAnswers.load(), answers);
            const auto quiet = std::chrono::steady_clock::now() - quietSince;
            return answers == 1 ? quiet >= 500ms : quiet >= 5s;
        };
        ShareListerPool pool(options);
        const ListingResult result = pool.listShares(host);
        if (listed) {
            QCOMPARE(sharesOf(result), Shares(folders({host})));
            QVERIFY(mostAnswers.load() >= 5);
        } else {
            QCOMPARE(result.failure, failed(FailureReason::NoAnswer));
            QVERIFY(mostAnswers.load() >= 1);
        }
    }

    void missingProgramFailsTheListing() {
        ShareListerPool::Options options = standIn();
        options.program = "/nonexistent/orlisk-share-lister";
        ShareListerPool pool(options);
        for (int i = 0; i < 2; ++i) {
            const ListingResult result = pool.listShares("PC1");
            QCOMPARE(sharesOf(result), Shares());
            QCOMPARE(result.failure, failed(FailureReason::NotAsked, ENOENT));
        }
    }

    // Closing the pool ends every helper: idle ones leave at the end of their input, one that
    // ignores it is killed after the grace, a listing still running returns as cancelled, and later
    // listings are cancelled at once.
    void shutDownEndsEveryHelper() {
        ShareListerPool pool(standIn(4, 60s));
        std::future<ListingResult> running =
            std::async(std::launch::async, [&pool] { return pool.listShares("hang"); });
        QTest::qWait(200);
        std::set<pid_t> helpers;
        for (const Shares& shares : listAtOnce(pool, {"pid", "stubborn"}))
            helpers.insert(pidOf(shares));
        QCOMPARE(helpers.size(), size_t(2));
        QVERIFY(!helpers.contains(-1));

        pool.shutDown();
        QCOMPARE(running.wait_for(0s), std::future_status::ready);
        const ListingResult ended = running.get();
        QCOMPARE(sharesOf(ended), Shares());
        QCOMPARE(ended.failure, failed(FailureReason::Cancelled));
        for (const pid_t pid : helpers)
            QVERIFY(!exists(pid));
        const ListingResult later = pool.listShares("PC1");
        QCOMPARE(sharesOf(later), Shares());
        QCOMPARE(later.failure, failed(FailureReason::Cancelled));
    }

private:
    // The processes this test has started and not yet reaped.
    static int childCount() {
        int count = 0;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& child : children.readAll().split(' '))
                count += !child.trimmed().isEmpty();
        }
        return count;
    }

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
