// SPDX-License-Identifier: GPL-3.0-or-later
// Opening what a real scan found: the window hands the share to the desktop the way the desktop
// takes it (xdg-open, found first in PATH), and the address it hands over names a share that the
// lab's Samba server serves. Runs on a real display: the offscreen platform opens no URLs.

#include "scanner/HostProbe.h"
#include "scanner/ResultNodes.h"
#include "scanner/ShareAddress.h"
#include "scanner/Unit1.h"
#include "tests/lab/LabScan.h"
#include "tests/support/RecordingXdgOpen.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace std::chrono_literals;

class TestLabOpen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensTheShareThatWasFound();

private:
    QTreeWidgetItem* hostNode(const QString& name) const;
    QTreeWidgetItem* shareNode(const QString& host, const QString& share) const;
    QList<QStringList> recorded() const { return m_opener.recorded(); }

    lab::Table m_table;
    RecordingXdgOpen m_opener;
    std::unique_ptr<TMainForm> m_form;
};

void TestLabOpen::initTestCase() {
    QString why;
    m_table = lab::enterLab(&why);
    QVERIFY2(!m_table.hosts().isEmpty(), qPrintable(why));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    QVERIFY(m_opener.install());

    m_form = std::make_unique<TMainForm>();
    m_form->setHostProbe(scanner::orliskHostProbe());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    lab::setRange(*m_form, QStringLiteral("192.168.1.10"), QStringLiteral("192.168.1.11"));
    QVERIFY2(lab::scan(*m_form, 30s), "the scan did not end");
    QCOMPARE(m_form->tvResult->topLevelItemCount(), 2);
}

// Enter on a printer and on IPC$ hands nothing over; Enter on a share with a Cyrillic name and a
// blank, and a double-click on a host, each call the opener once with the address alone.
void TestLabOpen::opensTheShareThatWasFound() {
    QTreeWidget* tree = m_form->tvResult;
    tree->setFocus();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tree->topLevelItem(i)->setExpanded(true);

    QTreeWidgetItem* printer = shareNode(QStringLiteral("printhost"), QStringLiteral("LaserJet"));
    QTreeWidgetItem* ipc = shareNode(QStringLiteral("fileserver"), QStringLiteral("IPC$"));
    const QString folder = QStringLiteral("Общие документы");
    QTreeWidgetItem* share = shareNode(QStringLiteral("fileserver"), folder);
    QVERIFY(printer && ipc && share);
    for (QTreeWidgetItem* item : {printer, ipc, share}) {
        tree->setCurrentItem(item);
        QTest::keyClick(tree, Qt::Key_Return);
    }
    QTRY_COMPARE_WITH_TIMEOUT(recorded().size(), 1, 10000);
    // The share opens at the host that was scanned: by its name where the name's forward lookup
    // confirmed the address, otherwise by the address itself.
    const scanner::ResultNode shareNodeData = scanner::resultNodeOf(*share);
    const QString reached =
        shareNodeData.nameConfirmed ? QStringLiteral("fileserver") : scanner::dottedAddress(shareNodeData.address);
    QCOMPARE(scanner::hostToReach(shareNodeData), reached);
    const QByteArray shareUrl =
        "smb://" + reached.toLatin1() +
        "/%D0%9E%D0%B1%D1%89%D0%B8%D0%B5%20%D0%B4%D0%BE%D0%BA%D1%83%D0%BC%D0%B5%D0%BD%D1%82%D1%8B";
    QCOMPARE(recorded().first(), QStringList{QString::fromLatin1(shareUrl)});

    // The address names the share as the server serves it: a guest can list it by those names.
    const QUrl url = QUrl::fromEncoded(recorded().first().first().toLatin1(), QUrl::StrictMode);
    QCOMPARE(url.host(), reached);
    QCOMPARE(url.path(QUrl::FullyDecoded), QLatin1Char('/') + folder);
    QProcess smbclient;
    smbclient.start(QStringLiteral("smbclient"),
                    {QStringLiteral("//%1%2").arg(url.host(), url.path(QUrl::FullyDecoded)), QStringLiteral("-N"),
                     QStringLiteral("-c"), QStringLiteral("ls")});
    QVERIFY(smbclient.waitForFinished(30000));
    QVERIFY2(smbclient.exitStatus() == QProcess::NormalExit && smbclient.exitCode() == 0,
             smbclient.readAllStandardError().constData());

    QTreeWidgetItem* host = hostNode(QStringLiteral("printhost"));
    QTest::mouseDClick(m_form->windowHandle(), Qt::LeftButton, {},
                       tree->viewport()->mapTo(m_form.get(), tree->visualItemRect(host).center()));
    QTRY_COMPARE_WITH_TIMEOUT(recorded().size(), 2, 10000);
    const scanner::ResultNode hostData = scanner::resultNodeOf(*host);
    QCOMPARE(recorded().at(1),
             QStringList{QStringLiteral("smb://%1/")
                             .arg(hostData.nameConfirmed ? QStringLiteral("printhost")
                                                         : scanner::dottedAddress(hostData.address))});
    QVERIFY(!host->isExpanded());
}

QTreeWidgetItem* TestLabOpen::hostNode(const QString& name) const {
    for (int i = 0; i < m_form->tvResult->topLevelItemCount(); ++i)
        if (m_form->tvResult->topLevelItem(i)->text(0) == name)
            return m_form->tvResult->topLevelItem(i);
    return nullptr;
}

QTreeWidgetItem* TestLabOpen::shareNode(const QString& host, const QString& share) const {
    QTreeWidgetItem* node = hostNode(host);
    for (int i = 0; node && i < node->childCount(); ++i)
        if (node->child(i)->text(0) == share)
            return node->child(i);
    return nullptr;
}

PLATFORM_TEST_MAIN(TestLabOpen)
#include "tst_lab_open.moc"
