// SPDX-License-Identifier: GPL-3.0-or-later
// A scan with the real window and the real share-listing helpers of hosts that answer every step of
// the conversation slowly, beside hosts that answer the negotiation and then nothing more: the slow
// hosts are listed, the stalling ones given up.

#include "scanner/HostProbe.h"
#include "scanner/Unit1.h"
#include "tests/lab/LabScan.h"
#include "tests/support/TestMain.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestLabStall : public QObject {
    Q_OBJECT

private slots:
    void slowHostsAreListedAndStallingHostsGivenUp();
};

void TestLabStall::slowHostsAreListedAndStallingHostsGivenUp() {
    QString why;
    const lab::Table table = lab::enterLab(&why);
    QVERIFY2(!table.hosts().isEmpty(), qPrintable(why));
    QVERIFY(!table.slowHosts().isEmpty());
    QVERIFY(!table.stallers().isEmpty());
    // Each answer held back for longer than the scan's other hosts take for a whole listing, and
    // the listing, some ten answers, about as long as a listing's deadline without answers.
    lab::SlowHost slow(table.slowHosts(), table.firstServer(), 1500ms);
    QVERIFY2(slow.listening(), qPrintable(slow.error()));
    lab::Staller staller(table.stallers(), table.firstServer());
    QVERIFY2(staller.listening(), qPrintable(staller.error()));

    TMainForm form;
    form.setHostProbe(scanner::orliskHostProbe());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    lab::setRange(form, table.hosts().first().address, table.hosts().last().address);
    const std::optional<std::chrono::milliseconds> took = lab::scan(form, 120s);
    QVERIFY2(took, "the scan did not end");
    qInfo("scan with %lld slow and %lld stalling hosts: %lld ms, %d answers held back",
          static_cast<long long>(table.slowHosts().size()), static_cast<long long>(table.stallers().size()),
          static_cast<long long>(took->count()), slow.answered());

    // Each stalling host answered one negotiation, the probe's, and was given up at the next step
    // without a helper ever waiting on it; the slow hosts answered many steps, every one of them late.
    QCOMPARE(staller.negotiated(), int(table.stallers().size()));
    QVERIFY2(slow.answered() > 4 * table.slowHosts().size(), qPrintable(QString::number(slow.answered())));
    QCOMPARE(lab::describe(lab::shownNodes(form)), lab::describe(table.expectedNodes()));
    QCOMPARE(form.FoundCount, int(table.expectedNodes().size()));
    QCOMPARE(form.ThreadCount, 0);
}

PLATFORM_TEST_MAIN(TestLabStall)
#include "tst_lab_stall.moc"
