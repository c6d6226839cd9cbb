// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile names of hosts and shares, opened the way the desktop takes them (xdg-open, found first
// in PATH): only what names itself reaches the opener, as one argument, percent-encoded, at the
// host that was scanned. Runs on a real display: the offscreen platform opens no URLs.

#include "scanner/Unit1.h"
#include "tests/scanner/ScanTestSupport.h"
#include "tests/support/RecordingXdgOpen.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace scanner;
using namespace scantest;
using sharelister::ShareType;

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

class TestResultOpen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_opener.install());
    }

    // Enter on every node of three hosts: a confirmed one with hostile shares, a confirmed one
    // whose name a URL changes, and an unconfirmed one with an escape sequence for a name.
    void onlyWhatNamesItselfOpens() {
        TMainForm form; // with the system's desktop services
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QStringList shares{u("\u202Egpj.exe"), u("a\nb"),      ".", "..", "a/../../b", "file:///etc/passwd",
                                 "$(touch x)",       u("Do\u200Bcs")};
        sharelister::ShareListing listing;
        for (const QString& share : shares)
            listing.append({share, ShareType::Disk});
        form.showHost(ProbedHost{"PC1", listing, inetAddr("10.0.0.7"), true});
        form.showHost(ProbedHost{u("zero\u200Bwidth"), {{"Docs", ShareType::Printer}}, inetAddr("10.0.0.8"), true});
        form.showHost(ProbedHost{u("esc\x1b[31mRED"), {{"IPC$", ShareType::Ipc}}, inetAddr("10.0.0.9"), false});

        QTreeWidget* tree = form.tvResult;
        tree->setFocus();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* host = tree->topLevelItem(i);
            host->setExpanded(true);
            tree->setCurrentItem(host);
            QTest::keyClick(tree, Qt::Key_Return);
            for (int j = 0; j < host->childCount(); ++j) {
                tree->setCurrentItem(host->child(j));
                QTest::keyClick(tree, Qt::Key_Return);
            }
        }

        QList<QStringList> expected{{"smb://pc1/"},
                                    {"smb://pc1/%E2%80%AEgpj.exe"},
                                    {"smb://pc1/a%0Ab"},
                                    {"smb://pc1/%24%28touch%20x%29"},
                                    {"smb://pc1/Do%E2%80%8Bcs"},
                                    {"smb://10.0.0.8/"},
                                    {"smb://10.0.0.9/"}};
        QTRY_COMPARE_WITH_TIMEOUT(recorded().size(), expected.size(), 10000);
        // The opener runs detached, so its calls may land in any order.
        QList<QStringList> calls = recorded();
        std::sort(calls.begin(), calls.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(calls, expected);
    }

private:
    QList<QStringList> recorded() const { return m_opener.recorded(); }

    RecordingXdgOpen m_opener;
};

PLATFORM_TEST_MAIN(TestResultOpen)
#include "tst_resultopen.moc"
