// SPDX-License-Identifier: GPL-3.0-or-later
// How long a scan waits for a host's answer, decided from events with their times (no waiting).

#include "scanner/AnswerPatience.h"
#include "scanner/ScanPace.h"
#include "tests/support/TestMain.h"

#include <QTest>

using scanner::AnswerPatience;
using scanner::ScanPace;
using namespace std::chrono_literals;

namespace {

// Something the scan saw, `at` ms after the scan began: an answer that took `took` ms, or (took < 0)
// progress of another kind.
struct Seen {
    int at;
    int took = -1;
};
using Events = QList<Seen>;

AnswerPatience::TimePoint ms(int value) {
    return AnswerPatience::TimePoint{} + std::chrono::milliseconds(value);
}

int msOf(AnswerPatience::TimePoint point) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count());
}

const AnswerPatience::Rule kRule{3000ms, 1000ms, 2, 10000ms};

// Progress every `step` ms from `from` to `to`, both included.
Events steady(int from, int to, int step) {
    Events events;
    for (int at = from; at <= to; at += step)
        events.append(Seen{at});
    return events;
}

} // namespace

Q_DECLARE_METATYPE(Events)

class TestAnswerPatience : public QObject {
    Q_OBJECT

private slots:
    void decisions_data() {
        QTest::addColumn<Events>("events");
        QTest::addColumn<int>("since");
        QTest::addColumn<int>("giveUpAt");

        QTest::newRow("nothing answered yet: the quiet time before answers") << Events{} << 0 << 3000;
        QTest::newRow("progress of another kind is not an answer") << Events{{500}} << 0 << 3500;
        QTest::newRow("answers before the wait do not lengthen it") << Events{{100, 50}, {150, 60}} << 200 << 1200;
        QTest::newRow("an answer during the wait restarts the quiet time") << Events{{800, 100}} << 0 << 1800;
        QTest::newRow("progress of another kind restarts it too") << Events{{100, 20}, {700}} << 0 << 1700;
        QTest::newRow("slow answers lengthen the quiet time") << Events{{3000, 3000}} << 0 << 3000 + 2 * 3000;
        QTest::newRow("fast answers keep the least quiet time") << Events{{300, 300}} << 0 << 1300;
        QTest::newRow("a busy scan keeps a slow host waiting")
            << (Events{{100, 50}} + steady(500, 5000, 900)) << 0 << 5000 + 1000;
        QTest::newRow("a tarpit beside hosts that answered at once")
            << (Events{{10, 10}, {20, 15}} + steady(400, 2500, 300)) << 0 << 2500 + 1000;
        QTest::newRow("never past the longest wait, however busy the scan") << steady(0, 20000, 500) << 0 << 10000;
        QTest::newRow("the quiet time itself stays within the longest wait") << Events{{8000, 8000}} << 0 << 10000;
        QTest::newRow("the longest wait counts from the wait's own start") << steady(0, 20000, 500) << 4000 << 14000;
        QTest::newRow("events told out of order") << Events{{2000, 100}, {1500, 100}} << 0 << 3000;
    }

    void decisions() {
        QFETCH(Events, events);
        QFETCH(int, since);
        QFETCH(int, giveUpAt);
        AnswerPatience patience(kRule);
        for (const Seen& seen : events) {
            if (seen.took >= 0)
                patience.answered(ms(seen.at), std::chrono::milliseconds(seen.took));
            else
                patience.progressed(ms(seen.at));
        }
        QCOMPARE(msOf(patience.giveUpAt(ms(since))), giveUpAt);
        QVERIFY(patience.waits(ms(since), ms(giveUpAt - 1)));
        QVERIFY(!patience.waits(ms(since), ms(giveUpAt)));
    }

    // A waiter sleeps until the moment it was given and asks again: once answers have been seen,
    // later events only ever move that moment later, never earlier.
    void giveUpNeverMovesEarlier() {
        AnswerPatience patience(kRule);
        const Events events = Events{{50, 40}, {3000, 2900}, {2500}, {4000, 100}} + steady(4100, 13000, 700);
        patience.answered(ms(10), 5ms);
        int before = msOf(patience.giveUpAt(ms(0)));
        for (const Seen& seen : events) {
            if (seen.took >= 0)
                patience.answered(ms(seen.at), std::chrono::milliseconds(seen.took));
            else
                patience.progressed(ms(seen.at));
            const int now = msOf(patience.giveUpAt(ms(0)));
            QVERIFY2(now >= before, qPrintable(QStringLiteral("%1 after %2").arg(now).arg(before)));
            before = now;
        }
    }

    // The two waits of a scan: an answer of either kind is progress for both, but each one's quiet
    // time follows only the slowest answer of its own kind.
    void scanPaceSharesProgressNotSlowness() {
        ScanPace pace({1000ms, 1000ms, 2, 10000ms}, {1000ms, 1000ms, 2, 15000ms});
        // A slow listing (3 s) lengthens the listings' quiet time only.
        pace.listingReplied(ms(0), ms(3000));
        QCOMPARE(msOf(pace.negotiationGiveUpAt(ms(2500))), 3000 + 1000);
        QVERIFY(!pace.listingStalled(ms(2500), ms(3000 + 5999)));
        QVERIFY(pace.listingStalled(ms(2500), ms(3000 + 6000)));
        // A negotiation answer is progress for a waiting listing.
        pace.negotiationAnswered(ms(8000), ms(8500));
        QVERIFY(!pace.listingStalled(ms(2500), ms(8500 + 5999)));
        QVERIFY(pace.listingStalled(ms(2500), ms(8500 + 6000)));
        // A slow negotiation answer (4 s) lengthens the negotiation's quiet time.
        pace.negotiationAnswered(ms(9000), ms(13000));
        QCOMPARE(msOf(pace.negotiationGiveUpAt(ms(12000))), std::min(12000 + 10000, 13000 + 8000));
        // The default rules: two quiet seconds for the negotiation; for a listing the deadline
        // until a listing has come back, then 5 s.
        ScanPace fresh;
        QCOMPARE(msOf(fresh.negotiationGiveUpAt(ms(0))), 2000);
        QVERIFY(!fresh.listingStalled(ms(0), ms(14999)));
        QVERIFY(fresh.listingStalled(ms(0), ms(15000)));
        fresh.listingReplied(ms(100), ms(300));
        QVERIFY(!fresh.listingStalled(ms(0), ms(5299)));
        QVERIFY(fresh.listingStalled(ms(0), ms(5300)));
    }

    // A host that has answered the negotiation only is given up after a short quiet from that
    // answer, following the slowest negotiation answer of the scan, whatever else the scan does;
    // a host with no answer yet, or with more than one, keeps the listing's own wait.
    void scanPaceStepAfterTheNegotiation_data() {
        QTest::addColumn<int>("slowestNegotiation"); // ms
        QTest::addColumn<int>("answers");
        QTest::addColumn<int>("quiet"); // ms since the host's latest answer
        QTest::addColumn<bool>("stalled");
        QTest::newRow("fast scan, just under the least quiet") << 100 << 1 << 1999 << false;
        QTest::newRow("fast scan, at the least quiet") << 100 << 1 << 2000 << true;
        QTest::newRow("slow negotiations lengthen it") << 1600 << 1 << 3199 << false;
        QTest::newRow("twice the slowest negotiation") << 1600 << 1 << 3200 << true;
        QTest::newRow("never beyond the most") << 5000 << 1 << 6000 << true;
        QTest::newRow("no answer yet: the listing's wait") << 100 << 0 << 4000 << false;
        QTest::newRow("past the negotiation: the listing's wait") << 100 << 3 << 4000 << false;
        QTest::newRow("past the negotiation, quiet too long") << 100 << 3 << 5000 << true;
    }
    void scanPaceStepAfterTheNegotiation() {
        QFETCH(int, slowestNegotiation);
        QFETCH(int, answers);
        QFETCH(int, quiet);
        QFETCH(bool, stalled);
        ScanPace pace;
        pace.negotiationAnswered(ms(0), ms(slowestNegotiation));
        pace.listingReplied(ms(0), ms(100)); // a fast listing: the listing's wait is 5 s of quiet
        const auto since = ms(10000);
        QCOMPARE(pace.listingStalled(since, since + std::chrono::milliseconds(quiet), answers), stalled);
    }

    // The probe's wait for the answer to its request after the negotiation: short, since that
    // request costs a server nothing, but twice the slowest opening answer of either kind, so that
    // a slow host's own answers (it answers its negotiation before it is asked again) lengthen it.
    void scanPaceFollowUpAfterTheNegotiation_data() {
        QTest::addColumn<int>("slowestNegotiation"); // ms, 0 for none
        QTest::addColumn<int>("slowestFollowUp");    // ms, 0 for none
        QTest::addColumn<int>("quiet");              // ms
        QTest::addColumn<int>("stepQuiet");          // ms, the helper's wait before a logon
        QTest::newRow("no answer yet: the least") << 0 << 0 << 1000 << 2000;
        QTest::newRow("fast answers: the least") << 100 << 200 << 1000 << 2000;
        QTest::newRow("slow negotiations lengthen it") << 1500 << 200 << 3000 << 3000;
        QTest::newRow("slow follow-up answers lengthen it") << 100 << 700 << 1400 << 2000;
        QTest::newRow("never beyond the most") << 5000 << 0 << 6000 << 6000;
    }
    void scanPaceFollowUpAfterTheNegotiation() {
        QFETCH(int, slowestNegotiation);
        QFETCH(int, slowestFollowUp);
        QFETCH(int, quiet);
        QFETCH(int, stepQuiet);
        ScanPace pace;
        if (slowestNegotiation)
            pace.negotiationAnswered(ms(0), ms(slowestNegotiation));
        if (slowestFollowUp)
            pace.followUpAnswered(ms(50), ms(50 + slowestFollowUp));
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(pace.followUpQuiet()).count(), quiet);
        // The helper's wait after the negotiation, before a logon, keeps its own least and follows
        // the negotiation only.
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(pace.stepQuiet()).count(), stepQuiet);
    }
};

PLATFORM_TEST_MAIN(TestAnswerPatience)
#include "tst_answerpatience.moc"
