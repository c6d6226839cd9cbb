// SPDX-License-Identifier: GPL-3.0-or-later
// A whole scan with the real window, the real lookups and the real share-listing helpers against the
// lab's Samba servers.

#include "scanner/HostProbe.h"
#include "scanner/StatusPanels.h"
#include "scanner/Unit1.h"
#include "tests/lab/LabScan.h"
#include "tests/support/TestMain.h"

#include <QProgressBar>
#include <QTreeWidget>
#include <QtTest>

using namespace std::chrono_literals;

class TestLabScan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultRangeShowsEveryListableHost();
    void silentHostCostsAboutASecond();

private:
    lab::Table m_table;
    std::unique_ptr<lab::Tarpit> m_tarpit;
    std::unique_ptr<lab::Staller> m_staller;
};

void TestLabScan::initTestCase() {
    QString why;
    m_table = lab::enterLab(&why);
    QVERIFY2(!m_table.hosts().isEmpty(), qPrintable(why));
    m_tarpit = std::make_unique<lab::Tarpit>(m_table.tarpits());
    QVERIFY2(m_tarpit->listening(), qPrintable(m_tarpit->error()));
    m_staller = std::make_unique<lab::Staller>(m_table.stallers(), m_table.firstServer());
    QVERIFY2(m_staller->listening(), qPrintable(m_staller->error()));
}

// Unnamed, refused, silent, tarpit and "Неизвестно" hosts show nothing; the duplicate name shows
// twice; every host's shares in its server's order, 300 of them included, and those of the host
// that speaks only SMB1. With more tarpits than the scanner has share-listing helpers, a scan whose
// helpers waited for tarpits would not end in time; hosts that answer the negotiation and then stall
// are given up once the other hosts are done, not at the listing's deadline.
void TestLabScan::defaultRangeShowsEveryListableHost() {
    TMainForm form;
    form.setHostProbe(scanner::orliskHostProbe());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.FromEdit->GetText(), QByteArray("192.168.1.1"));
    QCOMPARE(form.ToEdit->GetText(), QByteArray("192.168.1.254"));

    const std::optional<std::chrono::milliseconds> took = lab::scan(form, 30s);
    QVERIFY2(took, "the scan did not end within two minutes");
    qInfo("scan of 192.168.1.1-254 with %lld tarpit hosts and %lld stalling hosts: %lld ms",
          static_cast<long long>(m_table.tarpits().size()), static_cast<long long>(m_table.stallers().size()),
          static_cast<long long>(took->count()));
    // The stalling hosts answered the probe's negotiation, once each, and were given up at its next
    // step, without a helper.
    QVERIFY2(
        m_staller->negotiated() == m_table.stallers().size(),
        qPrintable(
            QStringLiteral("%1 of %2 connections negotiated").arg(m_staller->negotiated()).arg(m_staller->accepted())));

    const QList<lab::Node> expected = m_table.expectedNodes();
    QVERIFY(expected.size() >= 2);
    QCOMPARE(lab::describe(lab::shownNodes(form)), lab::describe(expected));
    for (int i = 0; i < form.tvResult->topLevelItemCount(); ++i)
        QVERIFY(!form.tvResult->topLevelItem(i)->isExpanded());

    QCOMPARE(form.FoundCount, form.tvResult->topLevelItemCount());
    QCOMPARE(form.Status->panelText(1), QStringLiteral("Найдено: %1").arg(expected.size()));
    QCOMPARE(form.ThreadCount, 0);
    QCOMPARE(form.Status->panelText(0), QStringLiteral("Запущено потоков: 0"));
    QCOMPARE(form.ProgressBar->value(), 0);
}

// A named host that never answers must not hold its worker for the SMB library's connect timeout
// (about 5 s): the port check gives up after about a second.
void TestLabScan::silentHostCostsAboutASecond() {
    QList<lab::Host> silent;
    for (const lab::Host& host : m_table.named()) {
        if (host.isSilent())
            silent << host;
    }
    if (silent.isEmpty())
        QSKIP("this lab has no silent host");

    TMainForm form;
    form.setHostProbe(scanner::orliskHostProbe());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (const lab::Host& host : silent) {
        lab::setRange(form, host.address, host.address);
        const std::optional<std::chrono::milliseconds> took = lab::scan(form, 60s);
        QVERIFY(took);
        qInfo("scan of the silent host %s alone: %lld ms", qPrintable(host.address),
              static_cast<long long>(took->count()));
        QVERIFY2(*took < 4s, "the silent host held its worker for the SMB library's connect timeout");
        QCOMPARE(form.tvResult->topLevelItemCount(), 0);
        QCOMPARE(form.FoundCount, 0);
    }
}

PLATFORM_TEST_MAIN(TestLabScan)
#include "tst_lab_scan.moc"
