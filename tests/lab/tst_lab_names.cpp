// SPDX-License-Identifier: GPL-3.0-or-later
// Hosts whose reverse answers name something else: a number, an address outside the scanned range,
// another scanned host, a name with a zero width space. A real scan of the lab with the real
// lookups, helpers and window: what the tree shows is each scanned address's own shares, Open goes
// to the dotted address wherever the name does not stand for it, and nothing is sent beyond the
// range. The lab's name server (lab::ReverseNameServer) gives the reverse-only answers of
// lab-table-names.txt; the address outside the range is put on the lab's loopback, so that anything
// sent there would arrive, and a packet sentinel on every link of the lab sees what leaves the
// range. Runs on a real display: the offscreen platform opens no URLs.

#include "platform/core/ReverseLookup.h"
#include "scanner/HostProbe.h"
#include "scanner/ShareAddress.h"
#include "scanner/Unit1.h"
#include "tests/lab/LabScan.h"
#include "tests/support/RecordingXdgOpen.h"
#include "tests/support/TestMain.h"

#include <QMap>
#include <QProcess>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QtTest>
#include <arpa/inet.h>

using namespace std::chrono_literals;

namespace {

const QString kOutside = QStringLiteral("10.88.1.7");

bool runIp(const QStringList& arguments) {
    QProcess ip;
    ip.setProcessChannelMode(QProcess::ForwardedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

quint32 inetAddr(const QString& dotted) {
    return inet_addr(dotted.toLatin1().constData());
}

} // namespace

class TestLabNames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachAddressShowsAndOpensItsOwnShares();

private:
    QList<QStringList> recorded() const { return m_opener.recorded(); }

    lab::Table m_table;
    RecordingXdgOpen m_opener;
    bool m_outsideAdded = false;
    std::unique_ptr<lab::PacketSentinel> m_sentinel;
    std::unique_ptr<lab::ReverseNameServer> m_names;
};

void TestLabNames::initTestCase() {
    QString why;
    m_table = lab::enterLab(&why);
    QVERIFY2(!m_table.hosts().isEmpty(), qPrintable(why));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    QVERIFY(runIp({"addr", "add", kOutside + "/32", "dev", "lo"}));
    m_outsideAdded = true;
    m_sentinel = std::make_unique<lab::PacketSentinel>(QStringLiteral("192.168.1.0"));
    QVERIFY2(m_sentinel->watching(), qPrintable(m_sentinel->error()));
    // The sentinel sees a datagram to the outside address (taken there, so that no refusal follows).
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress(kOutside), 9));
    QUdpSocket probe;
    QCOMPARE(probe.writeDatagram("x", QHostAddress(kOutside), 9), qint64(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_sentinel->seen(), QStringList{"UDP 10.88.1.7:9"}, 5000);
    m_sentinel->clear();

    QHash<QString, QByteArray> reverseOnly;
    for (const lab::Host& host : m_table.hosts()) {
        if (host.reverseOnly)
            reverseOnly.insert(host.address, host.name.toUtf8());
    }
    QCOMPARE(reverseOnly.size(), 3);
    m_names = std::make_unique<lab::ReverseNameServer>(reverseOnly);
    QVERIFY2(m_names->serving(), qPrintable(m_names->error()));
    // The system's resolver gives those answers, and the hosts file's.
    QCOMPARE(platform::lookUpHostName(inetAddr("192.168.1.80")).name, std::optional<QByteArray>("127.0.0.1"));
    QCOMPARE(platform::lookUpHostName(inetAddr("192.168.1.82")).name, std::optional<QByteArray>("fileserver"));
    QCOMPARE(platform::lookUpHostName(inetAddr("192.168.1.83")).name,
             std::optional<QByteArray>(QStringLiteral("zero\u200Bwidth").toUtf8()));
    QVERIFY(m_sentinel->seen().isEmpty());

    QVERIFY(m_opener.install());
}

void TestLabNames::cleanupTestCase() {
    m_names.reset();
    m_sentinel.reset();
    if (m_outsideAdded)
        QVERIFY(runIp({"addr", "del", kOutside + "/32", "dev", "lo"}));
}

void TestLabNames::eachAddressShowsAndOpensItsOwnShares() {
    TMainForm form;
    form.setHostProbe(scanner::orliskHostProbe());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    lab::setRange(form, QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.254"));
    QVERIFY2(lab::scan(form, 60s), "the scan did not end");

    // Each node holds the shares of the address it was found at, under the name that address gave;
    // the host named like another is shown twice, each time with its own shares.
    const QStringList expected{
        "10.88.1.7: EightyOne, IPC$",           "127.0.0.1: Eighty, IPC$",
        "fileserver: Docs, Public, IPC$",       "fileserver: EightyTwo, IPC$",
        "zero<U+200B>width: EightyThree, IPC$",
    };
    QCOMPARE(lab::describe(lab::shownNodes(form)), expected);

    // Open on each host: by name only where the name's forward lookup gives the scanned address back
    // and a URL holds the name unchanged; otherwise by the scanned address.
    QTreeWidget* tree = form.tvResult;
    tree->setFocus();
    QMap<QString, QString> opened;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* host = tree->topLevelItem(i);
        tree->setCurrentItem(host);
        QTest::keyClick(tree, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(recorded().size(), i + 1, 10000);
        QStringList shares;
        for (int c = 0; c < host->childCount(); ++c)
            shares << host->child(c)->text(0);
        opened.insert(lab::describe(lab::Node{host->text(0), shares}), recorded().last().join(' '));
    }
    const QMap<QString, QString> expectedOpens{
        {"fileserver: Docs, Public, IPC$", "smb://fileserver/"},
        {"fileserver: EightyTwo, IPC$", "smb://192.168.1.82/"},
        {"127.0.0.1: Eighty, IPC$", "smb://192.168.1.80/"},
        {"10.88.1.7: EightyOne, IPC$", "smb://192.168.1.81/"},
        {"zero<U+200B>width: EightyThree, IPC$", "smb://192.168.1.83/"},
    };
    QCOMPARE(opened, expectedOpens);

    // A share of the host named like another opens at its own address, where it is served.
    QTreeWidgetItem* twin = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->childCount() > 0 && tree->topLevelItem(i)->child(0)->text(0) == "EightyTwo")
            twin = tree->topLevelItem(i);
    }
    QVERIFY(twin);
    twin->setExpanded(true);
    tree->setCurrentItem(twin->child(0));
    QTest::keyClick(tree, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(recorded().size(), expectedOpens.size() + 1, 10000);
    QCOMPARE(recorded().last(), QStringList{"smb://192.168.1.82/EightyTwo"});
    QProcess smbclient;
    smbclient.start(QStringLiteral("smbclient"), {"//192.168.1.82/EightyTwo", "-N", "-c", "ls"});
    QVERIFY(smbclient.waitForFinished(30000));
    QVERIFY2(smbclient.exitStatus() == QProcess::NormalExit && smbclient.exitCode() == 0,
             smbclient.readAllStandardError().constData());

    // Nothing went beyond the range: not to the outside address, not to loopback's SMB ports.
    QVERIFY2(m_sentinel->seen().isEmpty(), qPrintable(m_sentinel->seen().join(", ")));
}

PLATFORM_TEST_MAIN(TestLabNames)
#include "tst_lab_names.moc"
