// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in to a host set up like Windows 10/11 (windows-peer.sh) with the real window, helpers
// and desktop keyring: without a saved password it shows locked and is not counted; a password
// saved for it the way the file manager saves it lists it, a wrong one keeps it locked; "Войти…"
// with the right password fills its node. The password shows in no command line, no environment
// and no file the run wrote.

#include "scanner/HostProbe.h"
#include "scanner/ResultNodes.h"
#include "scanner/SignInDialog.h"
#include "scanner/Unit1.h"
#include "tests/lab/LabScan.h"
#include "tests/support/TestKeyring.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString kAddress = QStringLiteral("192.168.1.90");
const QString kName = QStringLiteral("winpc");
const QString kUser = QStringLiteral("labuser");
// Made up for this run, so that finding it anywhere means it leaked from here.
const QByteArray kPassword = "Lab-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + "-пароль";

struct Outcome {
    QStringList tree; // "host: shares" lines
    QList<bool> locked;
    int found = 0;
};

} // namespace

class TestLabSignIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutSavedPasswordTheHostIsLocked();
    void savedPasswordListsIt_data();
    void savedPasswordListsIt();
    void signInFillsTheNode();

private:
    Outcome scan();
    QString leaked() const;

    lab::Table m_table;
    TestKeyring m_keyring;
    QTemporaryDir m_peer;
    QString m_peerScript;
    std::unique_ptr<TMainForm> m_form;
    QDateTime m_started = QDateTime::currentDateTime().addSecs(-1);
};

void TestLabSignIn::initTestCase() {
    QString why;
    m_table = lab::enterLab(&why);
    QVERIFY2(!m_table.hosts().isEmpty(), qPrintable(why));
    why = TestKeyring::whyNot();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_keyring.start("unlock-" + kPassword.left(4)));

    m_peerScript =
        QFileInfo(qEnvironmentVariable("ORLISK_LAB_SCRIPT")).absolutePath() + QStringLiteral("/windows-peer.sh");
    QVERIFY(m_peer.isValid());
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(m_peerScript, {QStringLiteral("start"), m_peer.path(), kAddress, kName, kUser, QStringLiteral("Docs"),
                              QStringLiteral("Projects")});
    QVERIFY(peer.waitForStarted());
    peer.write(kPassword + '\n');
    peer.closeWriteChannel();
    QVERIFY(peer.waitForFinished(60000));
    QCOMPARE(peer.exitCode(), 0);

    // The window finds the keyring on the test's session bus, as the program finds the desktop's.
    m_form = std::make_unique<TMainForm>();
    scanner::OrliskServices services = scanner::orliskServices();
    m_form->setHostProbe(std::move(services.probe));
    m_form->setSignInServices(std::move(services.signIn));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    lab::setRange(*m_form, QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.100"));
}

void TestLabSignIn::cleanupTestCase() {
    m_form.reset();
    if (!m_peerScript.isEmpty())
        QProcess::execute(m_peerScript, {QStringLiteral("stop"), m_peer.path()});
    m_keyring.stop();
}

Outcome TestLabSignIn::scan() {
    Outcome outcome;
    if (!lab::scan(*m_form, 60s))
        return outcome;
    QList<QPair<QString, bool>> lines;
    for (int i = 0; i < m_form->tvResult->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* host = m_form->tvResult->topLevelItem(i);
        QStringList shares;
        for (int c = 0; c < host->childCount(); ++c)
            shares << host->child(c)->text(0);
        lines.append({host->text(0) + ": " + shares.join(", "), scanner::resultNodeOf(*host).needsSignIn});
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& [line, locked] : lines) {
        outcome.tree << line;
        outcome.locked << locked;
    }
    outcome.found = m_form->FoundCount;
    return outcome;
}

void TestLabSignIn::withoutSavedPasswordTheHostIsLocked() {
    const Outcome outcome = scan();
    QCOMPARE(outcome.tree, (QStringList{"fileserver: Docs, Public, IPC$", "winpc: "}));
    QCOMPARE(outcome.locked, (QList<bool>{false, true}));
    QCOMPARE(outcome.found, 1);
}

void TestLabSignIn::savedPasswordListsIt_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<int>("found");
    const QString open = QStringLiteral("fileserver: Docs, Public, IPC$");
    QTest::newRow("the right password") << "WinPC" << kPassword << QStringList{open, "winpc: Docs, Projects, IPC$"}
                                        << 2;
    QTest::newRow("a wrong password") << "winpc" << QByteArray("not-" + kPassword) << QStringList{open, "winpc: "} << 1;
    QTest::newRow("saved for another server") << "192.168.1.90" << kPassword << QStringList{open, "winpc: "} << 1;
}

void TestLabSignIn::savedPasswordListsIt() {
    QFETCH(QString, server);
    QFETCH(QByteArray, password);
    QFETCH(QStringList, tree);
    QFETCH(int, found);
    QVERIFY(m_keyring.store(server, kUser, QString(), password));
    const Outcome outcome = scan();
    QVERIFY(m_keyring.clear(server));
    QCOMPARE(outcome.tree, tree);
    QCOMPARE(outcome.found, found);
    QCOMPARE(outcome.locked.last(), found == 1);
}

void TestLabSignIn::signInFillsTheNode() {
    QCOMPARE(scan().locked, (QList<bool>{false, true}));
    QTreeWidgetItem* node = m_form->tvResult->findItems(kName, Qt::MatchExactly).value(0);
    QVERIFY(node);
    m_form->signInTo(node);
    QPointer<scanner::SignInDialog> dialog = m_form->signInDialog();
    QVERIFY(dialog);

    // A wrong password first: said in the dialog, the node stays locked.
    dialog->userEdit->setText(kUser);
    QTest::keyClicks(dialog->passwordEdit, QStringLiteral("wrong"));
    dialog->buttons->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->failureLabel->isVisible(), 30000);
    QVERIFY(scanner::resultNodeOf(*node).needsSignIn);
    QTRY_VERIFY(dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled());

    dialog->passwordEdit->insert(QString::fromUtf8(kPassword)); // as typed: QTest types ASCII only
    dialog->rememberBox->setChecked(true);
    dialog->buttons->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), 30000);
    QVERIFY(!scanner::resultNodeOf(*node).needsSignIn);
    QStringList shares;
    for (int c = 0; c < node->childCount(); ++c)
        shares << node->child(c)->text(0);
    QCOMPARE(shares, (QStringList{"Docs", "Projects", "IPC$"}));
    QCOMPARE(m_form->FoundCount, 2);

    // Remembered the way the file manager remembers it, for the name the host is shown by.
    QByteArray saved;
    QTRY_VERIFY(m_keyring.secretTool({QStringLiteral("lookup"), QStringLiteral("protocol"), QStringLiteral("smb"),
                                      QStringLiteral("server"), kName, QStringLiteral("user"), kUser},
                                     {}, &saved));
    QCOMPARE(saved, kPassword);
    // And the next scan lists it by itself.
    QCOMPARE(scan().tree, (QStringList{"fileserver: Docs, Public, IPC$", "winpc: Docs, Projects, IPC$"}));

    // With the helpers still running: no trace of the password outside the keyring's own store. The
    // search first finds one put there on purpose, in UTF-16, so that it is known to look.
    {
        QFile control(m_peer.filePath(QStringLiteral("control")));
        QVERIFY(control.open(QIODevice::WriteOnly));
        const QString text = QString::fromUtf8(kPassword);
        control.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        control.close();
        QVERIFY(leaked().contains(control.fileName()));
        QVERIFY(control.remove());
    }
    const QString where = leaked();
    QVERIFY2(where.isEmpty(), qPrintable(where));
}

// Where the password can be read: a process's command line or environment, or a file the run
// wrote (the keyring's home, the server's folder, the lab's state, the temporary folder).
QString TestLabSignIn::leaked() const {
    QStringList found;
    const QString text = QString::fromUtf8(kPassword);
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const auto contains = [&](const QByteArray& bytes) { return bytes.contains(kPassword) || bytes.contains(utf16); };
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString dir = processes.next();
        for (const char* part : {"/cmdline", "/environ"}) {
            QFile file(dir + QLatin1String(part));
            if (file.open(QIODevice::ReadOnly) && contains(file.readAll()))
                found << file.fileName();
        }
    }
    const QString labState = QDir::temp().filePath(qEnvironmentVariable("ORLISK_LAB_NS") + QStringLiteral(".lab"));
    for (const QString& folder : {m_keyring.home(), m_peer.path(), labState}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.size() < 64 * 1024 * 1024 && file.open(QIODevice::ReadOnly) && contains(file.readAll()))
                found << file.fileName();
        }
    }
    // Whatever else the run wrote straight into the temporary folder.
    QDirIterator files(QDir::tempPath(), QDir::Files | QDir::Hidden | QDir::System);
    while (files.hasNext()) {
        QFile file(files.next());
        if (QFileInfo(file).lastModified() >= m_started && file.size() < 64 * 1024 * 1024 &&
            file.open(QIODevice::ReadOnly) && contains(file.readAll()))
            found << file.fileName();
    }
    return found.join(QStringLiteral(", "));
}

PLATFORM_TEST_MAIN(TestLabSignIn)
#include "tst_lab_signin.moc"
