// SPDX-License-Identifier: GPL-3.0-or-later
// The share-listing helpers against the lab's real Samba servers, by host name through the lab's
// own resolver.

#include "scanner/sharelister/ShareListerPool.h"
#include "tests/lab/LabSupport.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QtTest>
#include <future>
#include <vector>

using namespace std::chrono_literals;

namespace {

QStringList namesOf(const sharelister::ShareListing& listing) {
    QStringList names;
    for (const sharelister::ListedShare& share : listing)
        names << share.name;
    return names;
}

// A listing in the lab table's own terms: "KIND|NAME" lines.
QStringList listingOf(const sharelister::ShareListing& listing) {
    QStringList lines;
    for (const sharelister::ListedShare& share : listing) {
        QString kind;
        switch (share.type) {
        case sharelister::ShareType::Disk:
            kind = QStringLiteral("Disk");
            break;
        case sharelister::ShareType::Printer:
            kind = QStringLiteral("Printer");
            break;
        case sharelister::ShareType::Device:
            kind = QStringLiteral("Device");
            break;
        case sharelister::ShareType::Ipc:
            kind = QStringLiteral("IPC");
            break;
        }
        lines << kind + QLatin1Char('|') + share.name;
    }
    return lines;
}

} // namespace

class TestLabShareLister : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listsEveryServerInItsOrder_data();
    void listsEveryServerInItsOrder();
    void failsForHostsThatCannotBeListed_data();
    void failsForHostsThatCannotBeListed();
    void listsManyHostsAtOnce();
    void givesUpAHostThatStallsAfterTheNegotiation();

private:
    void addServerRows();

    lab::Table m_table;
    std::unique_ptr<sharelister::ShareListerPool> m_pool;
};

void TestLabShareLister::initTestCase() {
    QString why;
    m_table = lab::enterLab(&why);
    QVERIFY2(!m_table.hosts().isEmpty(), qPrintable(why));
    sharelister::ShareListerPool::Options options;
    options.program = sharelister::ShareListerPool::defaultProgram();
    m_pool = std::make_unique<sharelister::ShareListerPool>(options);
}

void TestLabShareLister::addServerRows() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("shares");
    for (const lab::Host& host : m_table.named()) {
        if (host.hasServer() && host.name != QStringLiteral("Неизвестно"))
            QTest::addRow("%s at %s", qPrintable(host.name), qPrintable(host.address))
                << host.name << m_table.listing(host.server);
    }
}

void TestLabShareLister::listsEveryServerInItsOrder_data() {
    addServerRows();
}

// Every share type, each with its kind, "$" shares, printers, Cyrillic names with blanks, all 300 of
// a big server, and a host that speaks only SMB1.
void TestLabShareLister::listsEveryServerInItsOrder() {
    QFETCH(QString, host);
    QFETCH(QStringList, shares);
    QVERIFY(!shares.isEmpty());
    const sharelister::ListingResult listed = m_pool->listShares(host);
    QVERIFY(listed.isListed());
    QCOMPARE(listingOf(listed.shares), shares);
}

// Why each kind of host fails; a name nobody knows has no reason of its own (the library reports
// what its last attempt met).
void TestLabShareLister::failsForHostsThatCannotBeListed_data() {
    using sharelister::FailureReason;
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("reason"); // a FailureReason, or -1 for any
    for (const lab::Host& host : m_table.named()) {
        if (host.server == QLatin1String("-"))
            QTest::addRow("refused %s", qPrintable(host.name)) << host.name << int(FailureReason::Refused);
        else if (host.isSilent())
            QTest::addRow("silent %s", qPrintable(host.name)) << host.name << int(FailureReason::NoAnswer);
    }
    // One tarpit: the listing's deadline ends it, and a fresh helper takes the place of its helper.
    for (const lab::Host& host : m_table.named()) {
        if (host.isTarpit()) {
            QTest::addRow("tarpit %s", qPrintable(host.name)) << host.name << int(FailureReason::NoAnswer);
            break;
        }
    }
    QTest::newRow("name nobody knows") << QStringLiteral("nosuchhost") << -1;
}

void TestLabShareLister::failsForHostsThatCannotBeListed() {
    QFETCH(QString, host);
    QFETCH(int, reason);
    const lab::Tarpit tarpit(m_table.tarpits());
    QVERIFY2(tarpit.listening(), qPrintable(tarpit.error()));
    QElapsedTimer clock;
    clock.start();
    const sharelister::ListingResult listed = m_pool->listShares(host);
    QVERIFY(!listed.isListed());
    qInfo("failed after %lld ms: reason %d, error %d", static_cast<long long>(clock.elapsed()),
          int(listed.failure->reason), listed.failure->systemError);
    if (reason >= 0)
        QCOMPARE(int(listed.failure->reason), reason);
}

// More listings at once than there are helpers: each caller gets its own host's shares. The lab's
// servers share the machine's cores with the helpers, so on a busy machine the last of these
// listings waits far longer than one host ever should: this pool's deadline is a bound on a hang.
void TestLabShareLister::listsManyHostsAtOnce() {
    sharelister::ShareListerPool::Options options;
    options.program = sharelister::ShareListerPool::defaultProgram();
    options.deadline = 120s;
    sharelister::ShareListerPool pool(options);
    struct Request {
        QString host;
        QStringList expected;
        std::future<sharelister::ListingResult> listed;
    };
    std::vector<Request> requests;
    for (int round = 0; round < 4; ++round) {
        for (const lab::Host& host : m_table.named()) {
            if (host.hasServer() && host.name != QStringLiteral("Неизвестно"))
                requests.push_back({host.name, m_table.shares(host.server), {}});
        }
    }
    QVERIFY(requests.size() > 8);
    for (Request& request : requests) {
        request.listed = std::async(std::launch::async, [&pool, host = request.host] { return pool.listShares(host); });
    }
    for (Request& request : requests) {
        const sharelister::ListingResult listed = request.listed.get();
        QVERIFY2(listed.isListed(), qPrintable(QStringLiteral("%1: reason %2, error %3")
                                                   .arg(request.host)
                                                   .arg(listed.failure ? int(listed.failure->reason) : -1)
                                                   .arg(listed.failure ? listed.failure->systemError : 0)));
        QCOMPARE(namesOf(listed.shares), request.expected);
    }
}

// A host that answers the helper's negotiation and then nothing more (the scanner's own probe
// normally gives such a host up before any helper asks it; a host may also stall only for the
// helper): the helper tells the pool of that one answer, and the pool's judge ends the listing as
// unanswered long before its deadline.
void TestLabShareLister::givesUpAHostThatStallsAfterTheNegotiation() {
    const lab::Staller staller(m_table.stallers().mid(0, 1), m_table.firstServer());
    QVERIFY2(staller.listening(), qPrintable(staller.error()));
    sharelister::ShareListerPool::Options options;
    options.program = sharelister::ShareListerPool::defaultProgram();
    options.deadline = 60s;
    int mostAnswers = 0;
    options.stalled = [&mostAnswers](std::chrono::steady_clock::time_point quietSince, int answers) {
        mostAnswers = std::max(mostAnswers, answers);
        return answers == 1 && std::chrono::steady_clock::now() - quietSince > 1s;
    };
    sharelister::ShareListerPool pool(options);
    QElapsedTimer clock;
    clock.start();
    const sharelister::ListingResult listed = pool.listShares(m_table.stallers().first());
    qInfo("given up after %lld ms", static_cast<long long>(clock.elapsed()));
    QVERIFY(!listed.isListed());
    QCOMPARE(listed.failure->reason, sharelister::FailureReason::NoAnswer);
    QCOMPARE(mostAnswers, 1);
    QVERIFY(staller.negotiated() >= 1);
    QVERIFY2(clock.elapsed() < 30000, "the listing waited for its deadline");
}

PLATFORM_TEST_MAIN(TestLabShareLister)
#include "tst_lab_sharelister.moc"
