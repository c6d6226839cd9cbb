// SPDX-License-Identifier: GPL-3.0-or-later
// Scans that run out of descriptors in their reverse lookups, their SMB port checks and their
// forward lookups, each in a process of its own under a low descriptor limit (scan_shortage_helper).
// Run by CTest inside a network and mount namespace of its own: loopback only, a hosts file of the
// test's making, and a resolver address on which nothing answers, so that no lookup can leave the
// machine.

#include "tests/support/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QTest>

class TestScanShortage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QFile hosts("/etc/hosts");
        QVERIFY(hosts.open(QIODevice::ReadOnly));
        if (!hosts.readAll().contains("# orlisk scan shortage test"))
            QFAIL("refusing to run outside the test's own namespace (see tests/scanner/CMakeLists.txt)");
    }

    // Out of descriptors, every probe of the scan fails at the same step: the scan shows one error
    // box with the system's text, not a tree that passes for complete (a forward lookup that fails
    // leaves its host at its address); with room again, the next scan shows no box and finds its
    // hosts.
    void shortageIsReportedOnce_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("reverse lookup") << QStringLiteral("lookup");
        QTest::newRow("SMB port check") << QStringLiteral("port");
        QTest::newRow("forward lookup") << QStringLiteral("forward");
    }
    void shortageIsReportedOnce() {
        QFETCH(QString, step);
        QProcess scanner;
        scanner.setProcessChannelMode(QProcess::ForwardedChannels);
        scanner.start(QCoreApplication::applicationDirPath() + QStringLiteral("/scan_shortage_helper"), {step});
        QVERIFY(scanner.waitForStarted());
        QVERIFY(scanner.waitForFinished(60000));
        QCOMPARE(scanner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(scanner.exitCode(), 0);
    }
};

PLATFORM_TEST_MAIN(TestScanShortage)
#include "tst_scan_shortage.moc"
