// SPDX-License-Identifier: GPL-3.0-or-later
// Acting on what a scan found: opening a host or a share in the file manager, copying its path or
// its smb:// address. The tree is filled through the window's own display of hosts; the desktop is
// a recorder in place of the file manager.

#include "scanner/HostProbe.h"
#include "scanner/ShareAddress.h"
#include "tests/scanner/ScanTestSupport.h"
#include "tests/support/RecordingDesktopServices.h"
#include "tests/support/TestMain.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

using namespace scanner;
using namespace scantest;
using sharelister::ShareType;

namespace {

const QString kHost = QStringLiteral("FILESERVER");
const QString kCyrillic = QStringLiteral("Общие документы");
const QString kCyrillicEncoded =
    QStringLiteral("%D0%9E%D0%B1%D1%89%D0%B8%D0%B5%20%D0%B4%D0%BE%D0%BA%D1%83%D0%BC%D0%B5%D0%BD%D1%82%D1%8B");

const QString kOpen = QStringLiteral("Открыть");
const QString kCopyPath = QStringLiteral("Копировать путь");
const QString kCopyAddress = QStringLiteral("Копировать адрес smb://");

// The one host of the made-up network, with a share of every kind.
const sharelister::ShareListing kFileServerShares{{"Docs", ShareType::Disk},   {kCyrillic, ShareType::Disk},
                                                  {"C$", ShareType::Disk},     {"LaserJet", ShareType::Printer},
                                                  {"COM1", ShareType::Device}, {"IPC$", ShareType::Ipc}};

QAction* actionOf(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class TestResultActions : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_desktop = std::make_shared<RecordingDesktopServices>();
        m_form = new TMainForm;
        m_form->setDesktopServices(m_desktop);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form));

        // A host whose name's forward lookup confirms the scanned address: it is reached by its name.
        m_form->showHost(ProbedHost{kHost, kFileServerShares, inetAddr("10.0.0.1"), true});
        QCOMPARE(tree()->topLevelItemCount(), 1);
        tree()->setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void cleanup() {
        if (QMenu* menu = openMenu())
            menu->close();
        delete m_form;
        m_form = nullptr;
    }

    void urlOfNames_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("share");  // a null text for the host itself
        QTest::addColumn<QByteArray>("url"); // empty when there is none

        QTest::newRow("host") << "PC1" << QString() << QByteArray("smb://pc1/");
        QTest::newRow("plain") << "PC1"
                               << "Docs" << QByteArray("smb://pc1/Docs");
        QTest::newRow("host with domain") << "pc-1.lab.example"
                                          << "Docs" << QByteArray("smb://pc-1.lab.example/Docs");
        QTest::newRow("blank") << "PC1"
                               << "My Files" << QByteArray("smb://pc1/My%20Files");
        QTest::newRow("Cyrillic") << "PC1" << kCyrillic << ("smb://pc1/" + kCyrillicEncoded.toLatin1());
        QTest::newRow("#") << "PC1"
                           << "a#b" << QByteArray("smb://pc1/a%23b");
        QTest::newRow("%") << "PC1"
                           << "100%" << QByteArray("smb://pc1/100%25");
        QTest::newRow("% that looks encoded") << "PC1"
                                              << "%41" << QByteArray("smb://pc1/%2541");
        QTest::newRow("$") << "PC1"
                           << "C$" << QByteArray("smb://pc1/C%24");
        QTest::newRow("quotes") << "PC1"
                                << "it's \"x\"" << QByteArray("smb://pc1/it%27s%20%22x%22");
        QTest::newRow("command") << "PC1"
                                 << "$(reboot);`id`" << QByteArray("smb://pc1/%24%28reboot%29%3B%60id%60");
        QTest::newRow("slashes stay in the share") << "PC1"
                                                   << "a/b\\c?d" << QByteArray("smb://pc1/a%2Fb%5Cc%3Fd");
        QTest::newRow("Cyrillic host") << "Сервер"
                                       << "Docs" << QByteArray("smb://xn--b1afb6bcb/Docs");
        QTest::newRow("host with a quote") << "PC\"1"
                                           << "Docs" << QByteArray();
        QTest::newRow("host with a blank") << "PC 1" << QString() << QByteArray();
        QTest::newRow("host with a slash") << "PC/1"
                                           << "Docs" << QByteArray();
        QTest::newRow("no host") << ""
                                 << "Docs" << QByteArray();
        QTest::newRow("empty share") << "PC1"
                                     << "" << QByteArray();
    }
    void urlOfNames() {
        QFETCH(QString, host);
        QFETCH(QString, share);
        QFETCH(QByteArray, url);
        const std::optional<QString> maybeShare = share.isNull() ? std::nullopt : std::optional(share);
        const QUrl made = smbUrl(host, maybeShare);
        QCOMPARE(made.isValid(), !url.isEmpty());
        if (url.isEmpty())
            return;
        QCOMPARE(made.toEncoded(), url);
        // What the file manager decodes is the name as listed, whole.
        QCOMPARE(made.path(QUrl::FullyDecoded), QLatin1Char('/') + share);
    }

    void pathOfNames_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("path");
        QTest::newRow("host") << "PC1" << QString() << "\\\\PC1";
        QTest::newRow("share") << "PC1"
                               << "Docs"
                               << "\\\\PC1\\Docs";
        QTest::newRow("names as listed") << "Сервер"
                                         << "it's $(x) #1"
                                         << "\\\\Сервер\\it's $(x) #1";
    }
    void pathOfNames() {
        QFETCH(QString, host);
        QFETCH(QString, share);
        QFETCH(QString, path);
        QCOMPARE(uncPath(host, share.isNull() ? std::nullopt : std::optional(share)), path);
    }

    // The data ride along unseen: the tree shows the names and nothing else.
    void treeShowsTheNamesAlone() {
        const QTreeWidgetItem* host = tree()->topLevelItem(0);
        QCOMPARE(host->text(0), kHost);
        QStringList shares;
        for (int i = 0; i < host->childCount(); ++i)
            shares << host->child(i)->text(0);
        QCOMPARE(shares, QStringList({"Docs", kCyrillic, "C$", "LaserJet", "COM1", "IPC$"}));
        QCOMPARE(tree()->columnCount(), 1);
        QVERIFY(!host->isExpanded());
    }

    void doubleClickAndEnter_data() {
        QTest::addColumn<QString>("node"); // empty: the host
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QList<QUrl>>("opened");

        const QUrl hostUrl("smb://fileserver/");
        QTest::newRow("double-click share") << "Docs" << true << QList<QUrl>{QUrl("smb://fileserver/Docs")};
        QTest::newRow("Enter on share") << "Docs" << false << QList<QUrl>{QUrl("smb://fileserver/Docs")};
        QTest::newRow("Enter on Cyrillic share")
            << kCyrillic << false << QList<QUrl>{QUrl::fromEncoded("smb://fileserver/" + kCyrillicEncoded.toLatin1())};
        QTest::newRow("Enter on $ share") << "C$" << false << QList<QUrl>{QUrl::fromEncoded("smb://fileserver/C%24")};
        QTest::newRow("double-click host") << "" << true << QList<QUrl>{hostUrl};
        QTest::newRow("Enter on host") << "" << false << QList<QUrl>{hostUrl};
        QTest::newRow("double-click printer") << "LaserJet" << true << QList<QUrl>();
        QTest::newRow("Enter on printer") << "LaserJet" << false << QList<QUrl>();
        QTest::newRow("Enter on device") << "COM1" << false << QList<QUrl>();
        QTest::newRow("double-click IPC$") << "IPC$" << true << QList<QUrl>();
        QTest::newRow("Enter on IPC$") << "IPC$" << false << QList<QUrl>();
    }
    void doubleClickAndEnter() {
        QFETCH(QString, node);
        QFETCH(bool, doubleClick);
        QFETCH(QList<QUrl>, opened);
        QTreeWidgetItem* host = tree()->topLevelItem(0);
        if (!node.isEmpty())
            host->setExpanded(true);
        QTreeWidgetItem* item = itemNamed(node);
        QVERIFY(item);
        tree()->setCurrentItem(item);
        const bool wasExpanded = host->isExpanded();

        if (doubleClick) {
            doubleClickOn(item);
        } else {
            QTest::keyClick(tree(), Qt::Key_Return);
        }

        QCOMPARE(m_desktop->opened, opened);
        for (const QUrl& url : opened)
            QVERIFY(url.isValid());
        // A double-click on a host still folds it open or shut; Enter leaves it as it was.
        QCOMPARE(host->isExpanded(), node.isEmpty() && doubleClick ? !wasExpanded : wasExpanded);
        QVERIFY(!openMenu());
    }

    // Keypad Enter opens too; Enter while a node's text is being edited ends the editing only.
    void enterWhileEditingOpensNothing() {
        QTreeWidgetItem* host = tree()->topLevelItem(0);
        tree()->setCurrentItem(host);
        QTest::keyClick(tree(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(m_desktop->opened, QList<QUrl>{QUrl("smb://fileserver/")});
        m_desktop->opened.clear();

        QTest::keyClick(tree(), Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor && editor != tree());
        QTest::keyClicks(editor, "X");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(host->text(0), QStringLiteral("X"));
        QCOMPARE(m_desktop->opened, QList<QUrl>());
    }

    // The user may retype a node's text; it still opens and copies what the scan listed.
    void retypedNodeActsOnTheListedName() {
        QTreeWidgetItem* host = tree()->topLevelItem(0);
        host->setExpanded(true);
        host->setText(0, QStringLiteral("renamed"));
        QTreeWidgetItem* docs = itemNamed("Docs");
        docs->setText(0, QStringLiteral("other"));
        tree()->setCurrentItem(docs);
        QTest::keyClick(tree(), Qt::Key_Return);
        QCOMPARE(m_desktop->opened, QList<QUrl>{QUrl("smb://fileserver/Docs")});
        QTest::keyClick(tree(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\\\\FILESERVER\\Docs"));
    }

    void menuItems_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address");

        const QStringList all{kOpen, kCopyPath, kCopyAddress};
        const QStringList copyOnly{kCopyPath, kCopyAddress};
        QTest::newRow("host") << "" << all << "\\\\FILESERVER"
                              << "smb://fileserver/";
        QTest::newRow("share") << "Docs" << all << "\\\\FILESERVER\\Docs"
                               << "smb://fileserver/Docs";
        QTest::newRow("Cyrillic share") << kCyrillic << all << "\\\\FILESERVER\\" + kCyrillic
                                        << "smb://fileserver/" + kCyrillicEncoded;
        QTest::newRow("$ share") << "C$" << all << "\\\\FILESERVER\\C$"
                                 << "smb://fileserver/C%24";
        QTest::newRow("printer: copy only") << "LaserJet" << copyOnly << "\\\\FILESERVER\\LaserJet"
                                            << "smb://fileserver/LaserJet";
        QTest::newRow("device: copy only") << "COM1" << copyOnly << "\\\\FILESERVER\\COM1"
                                           << "smb://fileserver/COM1";
        QTest::newRow("IPC$: copy only") << "IPC$" << copyOnly << "\\\\FILESERVER\\IPC$"
                                         << "smb://fileserver/IPC%24";
    }
    // The menu of each kind of node from a right click, and what each of its items does.
    void menuItems() {
        QFETCH(QString, node);
        QFETCH(QStringList, items);
        QFETCH(QString, path);
        QFETCH(QString, address);

        QMenu* menu = rightClick(node);
        QVERIFY(menu);
        QCOMPARE(textsOf(menu), items);
        triggerInMenu(kCopyPath);
        QCOMPARE(QGuiApplication::clipboard()->text(), path);
        QVERIFY(!openMenu());

        QVERIFY(rightClick(node));
        triggerInMenu(kCopyAddress);
        QCOMPARE(QGuiApplication::clipboard()->text(), address);

        QVERIFY(rightClick(node));
        if (items.contains(kOpen)) {
            triggerInMenu(kOpen);
            QCOMPARE(m_desktop->opened, QList<QUrl>{QUrl::fromEncoded(address.toLatin1())});
        }
        QCOMPARE(m_desktop->opened.size(), int(items.contains(kOpen)));
        // The copies put text on the clipboard and open nothing.
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
    }

    // A right click beside every node shows no menu.
    void rightClickOnNothing() {
        QTest::mouseClick(m_form->windowHandle(), Qt::RightButton, {},
                          tree()->viewport()->mapTo(m_form, QPoint(100, 200)));
        QVERIFY(!openMenu());
    }

    void keyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("context-menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    // The keys open the menu of the selected node, beside it.
    void keyboard() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        tree()->topLevelItem(0)->setExpanded(true);
        QTreeWidgetItem* item = itemNamed("LaserJet");
        tree()->setCurrentItem(item);
        QTest::keyClick(tree(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QMenu* menu = openMenu();
        QVERIFY(menu);
        const QRect place = tree()->visualItemRect(item);
        QVERIFY(QRect(tree()->viewport()->mapToGlobal(place.topLeft()), place.size())
                    .adjusted(0, 0, 0, 2)
                    .contains(menu->pos()));
        QCOMPARE(textsOf(menu), QStringList({kCopyPath, kCopyAddress}));
        triggerInMenu(kCopyPath);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\\\\FILESERVER\\LaserJet"));
    }

    // The window system turns the context-menu key into a menu request of its own before the key
    // arrives; it opens the menu of the selected node once, wherever the mouse pointer is.
    void windowSystemMenuRequest() {
        tree()->setCurrentItem(tree()->topLevelItem(0));
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(200, 200), tree()->mapToGlobal(QPoint(200, 200)));
        QApplication::sendEvent(tree(), &request);
        QMenu* menu = openMenu();
        QVERIFY(menu);
        QCOMPARE(textsOf(menu), QStringList({kOpen, kCopyPath, kCopyAddress}));
        QCOMPARE(m_form->findChildren<QMenu*>().size(), 1);
    }

    void ctrlCCopiesThePath_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("path");
        QTest::newRow("host") << ""
                              << "\\\\FILESERVER";
        QTest::newRow("share") << kCyrillic << "\\\\FILESERVER\\" + kCyrillic;
        QTest::newRow("printer") << "LaserJet"
                                 << "\\\\FILESERVER\\LaserJet";
    }
    void ctrlCCopiesThePath() {
        QFETCH(QString, node);
        QFETCH(QString, path);
        tree()->topLevelItem(0)->setExpanded(true);
        tree()->setCurrentItem(itemNamed(node));
        QTest::keyClick(tree(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), path);
        QVERIFY(m_desktop->opened.isEmpty());
    }

    // Hostile names of hosts and shares: shown visibly, opened only where the URL names exactly
    // the host and the share, at the host that was scanned, and copied only when nothing in them
    // acts or hides.
    void hostileNames_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("confirmed"); // the name's forward lookup includes 10.0.0.7
        QTest::addColumn<QString>("share");  // a null text: the host node itself
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QByteArray>("opened");  // empty: opens nothing
        QTest::addColumn<QString>("path");       // empty: not copied
        QTest::addColumn<QByteArray>("address"); // empty: not copied

        const QString none;
        const auto u = [](const char* utf8) { return QString::fromUtf8(utf8); };
        const QString hidden; // the copy items are withheld
        QTest::newRow("confirmed name") << "PC1" << true << none << "PC1"
                                        << "PC1" << QByteArray("smb://pc1/") << "\\\\PC1" << QByteArray("smb://pc1/");
        QTest::newRow("unconfirmed name: the scanned address")
            << "PC1" << false << none << "PC1"
            << "PC1" << QByteArray("smb://10.0.0.7/") << "\\\\PC1" << QByteArray("smb://10.0.0.7/");
        QTest::newRow("loopback as a name")
            << "127.0.0.1" << false << none << "127.0.0.1"
            << "127.0.0.1" << QByteArray("smb://10.0.0.7/") << "\\\\127.0.0.1" << QByteArray("smb://10.0.0.7/");
        QTest::newRow("zero width host") << u("zero\u200Bwidth") << true << none << "zero<U+200B>width"
                                         << "zero<U+200B>width" << QByteArray("smb://10.0.0.7/") << hidden
                                         << QByteArray();
        QTest::newRow("fullwidth host reads back otherwise")
            << u("\uFF30\uFF23\uFF11") << true << none << u("\uFF30\uFF23\uFF11") << u("\uFF30\uFF23\uFF11")
            << QByteArray("smb://10.0.0.7/") << u("\\\\\uFF30\uFF23\uFF11") << QByteArray("smb://10.0.0.7/");
        QTest::newRow("C0 controls") << u("ctl\x01\x07host") << true << none << u("ctl\u2401\u2407host")
                                     << u("ctl\u2401\u2407host") << QByteArray("smb://10.0.0.7/") << hidden
                                     << QByteArray();
        QTest::newRow("escape sequence") << u("esc\x1b[31mRED") << false << none << u("esc\u241b[31mRED")
                                         << u("esc\u241b[31mRED") << QByteArray("smb://10.0.0.7/") << hidden
                                         << QByteArray();
        QTest::newRow("line separator") << u("a\u2028b") << true << none << "a<U+2028>b"
                                        << "a<U+2028>b" << QByteArray("smb://10.0.0.7/") << hidden << QByteArray();
        QTest::newRow("right-to-left host")
            << u("\u202Egpj.exe") << false << none << "<U+202E>gpj.exe"
            << "<U+202E>gpj.exe" << QByteArray("smb://10.0.0.7/") << hidden << QByteArray();
        QTest::newRow("hostile host, plain share: the share's path names the host")
            << u("esc\x1b[31mRED") << false << "Docs"
            << "Docs"
            << "Docs" << QByteArray("smb://10.0.0.7/Docs") << hidden << QByteArray();

        QTest::newRow("right-to-left share")
            << "PC1" << true << u("\u202Egpj.exe") << "<U+202E>gpj.exe"
            << "<U+202E>gpj.exe" << QByteArray("smb://pc1/%E2%80%AEgpj.exe") << hidden << QByteArray();
        QTest::newRow("line breaks and tab in a share")
            << "PC1" << true << u("a\nb\rc\td") << u("a\u240ab\u240dc\u2409d") << u("a\u240ab\u240dc\u2409d")
            << QByteArray("smb://pc1/a%0Ab%0Dc%09d") << hidden << QByteArray();
        QTest::newRow("zero width share")
            << "PC1" << true << u("Do\u200Bcs") << "Do<U+200B>cs"
            << "Do<U+200B>cs" << QByteArray("smb://pc1/Do%E2%80%8Bcs") << hidden << QByteArray();
        const QString longName(300, 'L');
        QTest::newRow("300 characters") << "PC1" << true << longName << QString(63, 'L') + u("\u2026") << longName
                                        << "smb://pc1/" + longName.toLatin1() << "\\\\PC1\\" + longName
                                        << "smb://pc1/" + longName.toLatin1();
        const QString hugeName(5000, 'H');
        QTest::newRow("5000 characters: the tooltip too ends")
            << "PC1" << true << hugeName << QString(63, 'H') + u("\u2026") << QString(1023, 'H') + u("\u2026")
            << "smb://pc1/" + hugeName.toLatin1() << "\\\\PC1\\" + hugeName << "smb://pc1/" + hugeName.toLatin1();
        QTest::newRow("path steps: copy only")
            << "PC1" << true << "a/../../b"
            << "a/../../b"
            << "a/../../b" << QByteArray() << "\\\\PC1\\a/../../b" << QByteArray("smb://pc1/a%2F..%2F..%2Fb");
        QTest::newRow("file URL: copy only") << "PC1" << true << "file:///etc/passwd"
                                             << "file:///etc/passwd"
                                             << "file:///etc/passwd" << QByteArray() << "\\\\PC1\\file:///etc/passwd"
                                             << QByteArray("smb://pc1/file%3A%2F%2F%2Fetc%2Fpasswd");
        QTest::newRow("command") << "PC1" << true << "$(touch x)"
                                 << "$(touch x)"
                                 << "$(touch x)" << QByteArray("smb://pc1/%24%28touch%20x%29") << "\\\\PC1\\$(touch x)"
                                 << QByteArray("smb://pc1/%24%28touch%20x%29");
        QTest::newRow("share .: copy only") << "PC1" << true << "."
                                            << "."
                                            << "." << QByteArray() << "\\\\PC1\\." << QByteArray("smb://pc1/.");
        QTest::newRow("share ..: copy only") << "PC1" << true << ".."
                                             << ".."
                                             << ".." << QByteArray() << "\\\\PC1\\.." << QByteArray("smb://pc1/..");
        QTest::newRow("unconfirmed host's share: the scanned address")
            << "127.0.0.1" << false << "C$"
            << "C$"
            << "C$" << QByteArray("smb://10.0.0.7/C%24") << "\\\\127.0.0.1\\C$" << QByteArray("smb://10.0.0.7/C%24");
    }
    void hostileNames() {
        QFETCH(QString, host);
        QFETCH(bool, confirmed);
        QFETCH(QString, share);
        QFETCH(QString, shown);
        QFETCH(QString, tip);
        QFETCH(QByteArray, opened);
        QFETCH(QString, path);
        QFETCH(QByteArray, address);

        tree()->clear();
        const sharelister::ShareListing shares{{share.isNull() ? QStringLiteral("Docs") : share, ShareType::Disk}};
        m_form->showHost(ProbedHost{host, shares, inetAddr("10.0.0.7"), confirmed});
        QTreeWidgetItem* hostNode = tree()->topLevelItem(0);
        hostNode->setExpanded(true);
        QTreeWidgetItem* item = share.isNull() ? hostNode : hostNode->child(0);
        QCOMPARE(item->text(0), shown);
        QCOMPARE(item->toolTip(0), tip);
        QCOMPARE(item->data(0, Qt::AccessibleDescriptionRole).toString(), tip);

        // Enter and Ctrl+C.
        tree()->setCurrentItem(item);
        QTest::keyClick(tree(), Qt::Key_Return);
        QCOMPARE(m_desktop->opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl::fromEncoded(opened)});
        for (const QUrl& url : m_desktop->opened)
            QVERIFY(url.isValid());
        QTest::keyClick(tree(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), path.isEmpty() ? QStringLiteral("before") : path);

        // The menu offers the same, and says why a copy is withheld.
        QMenu* menu = rightClickOn(item);
        QVERIFY(menu);
        QCOMPARE(actionOf(menu, kOpen) != nullptr, !opened.isEmpty());
        QAction* copyPath = actionOf(menu, kCopyPath);
        QAction* copyAddress = actionOf(menu, kCopyAddress);
        QVERIFY(copyPath && copyAddress);
        QCOMPARE(copyPath->isEnabled(), !path.isEmpty());
        QCOMPARE(copyAddress->isEnabled(), !address.isEmpty());
        for (const QAction* copy : {copyPath, copyAddress})
            QCOMPARE(copy->toolTip().contains(QStringLiteral("символы")), !copy->isEnabled());
        if (!address.isEmpty()) {
            triggerInMenu(kCopyAddress);
            QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(address));
        } else {
            menu->close();
        }
        QCOMPARE(m_desktop->opened.size(), opened.isEmpty() ? 0 : 1);
    }

    // What the tree shows as the one text of a row, a screen reader reads as well: the safe
    // text as its name, the whole name made visible as its description.
    void accessibleRow() {
        tree()->clear();
        const QString name = QString(100, 'N') + QStringLiteral("\u202Egpj.exe");
        m_form->showHost(ProbedHost{name, {{"Docs", ShareType::Disk}}, inetAddr("10.0.0.7"), false});
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(tree());
        QVERIFY(view);
        QAccessibleInterface* row = nullptr;
        for (int i = 0; i < view->childCount() && !row; ++i) {
            QAccessibleInterface* child = view->child(i);
            if (child && child->text(QAccessible::Name) == tree()->topLevelItem(0)->text(0))
                row = child;
        }
        QVERIFY(row);
        QVERIFY(row->text(QAccessible::Name).endsWith(QChar(0x2026)));
        QCOMPARE(row->text(QAccessible::Description), QString(100, 'N') + QStringLiteral("<U+202E>gpj.exe"));
    }

    // A new scan may empty the tree while a menu is open: the menu still acts on its node's names.
    void menuOutlivesItsNode() {
        QVERIFY(rightClick("Docs"));
        tree()->clear();
        triggerInMenu(kCopyPath);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\\\\FILESERVER\\Docs"));
    }

private:
    QTreeWidget* tree() const { return m_form->tvResult; }

    // The host for an empty name, otherwise its share of that name.
    QTreeWidgetItem* itemNamed(const QString& name) const {
        QTreeWidgetItem* host = tree()->topLevelItem(0);
        if (name.isEmpty())
            return host;
        for (int i = 0; i < host->childCount(); ++i)
            if (host->child(i)->text(0) == name)
                return host->child(i);
        return nullptr;
    }

    // A double-click on the node, as the window system delivers it.
    void doubleClickOn(const QTreeWidgetItem* item) {
        const QPoint centre = tree()->viewport()->mapTo(m_form, tree()->visualItemRect(item).center());
        QTest::mouseDClick(m_form->windowHandle(), Qt::LeftButton, {}, centre);
    }

    // A right click on the node, as the window system delivers it; the menu it opens.
    QMenu* rightClick(const QString& node) {
        QTreeWidgetItem* host = tree()->topLevelItem(0);
        if (!node.isEmpty())
            host->setExpanded(true);
        QTreeWidgetItem* item = itemNamed(node);
        return item ? rightClickOn(item) : nullptr;
    }

    QMenu* rightClickOn(QTreeWidgetItem* item) {
        const QPoint centre = tree()->visualItemRect(item).center();
        QTest::mouseClick(m_form->windowHandle(), Qt::RightButton, {}, tree()->viewport()->mapTo(m_form, centre));
        QMenu* menu = openMenu();
        if (menu && tree()->currentItem() != item)
            return nullptr; // the menu belongs to the node that was clicked, which is selected
        return menu;
    }

    void triggerInMenu(const QString& text) {
        QMenu* menu = openMenu();
        QVERIFY(menu);
        QAction* action = actionOf(menu, text);
        QVERIFY2(action, qPrintable(text));
        // As a click on the item does: the menu closes, then the item acts.
        const QPoint at = menu->actionGeometry(action).center();
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        QTRY_VERIFY(!openMenu());
    }

    TMainForm* m_form = nullptr;
    std::shared_ptr<RecordingDesktopServices> m_desktop;
};

PLATFORM_TEST_MAIN(TestResultActions)
#include "tst_resultactions.moc"
