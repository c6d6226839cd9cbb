// SPDX-License-Identifier: GPL-3.0-or-later
// The keyring of saved SMB passwords against a real desktop keyring (gnome-keyring) on the test's
// own session bus, with a home of its own: passwords saved the way the file manager saves them
// are found, whatever the letter case of the server; a locked keyring and a session without the
// service give nothing, at once.
#include "scanner/signin/Keyring.h"
#include "tests/support/TestKeyring.h"
#include "tests/support/TestMain.h"

#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/types.h>

using scanner::Keyring;
using scanner::SavedAccount;
using scanner::SavedSignIns;

namespace {

const QByteArray kKeyringPassword = "unlock-the-test-keyring";

// Far longer than a keyring that answers takes: a call that returns well within it did not wait for
// a prompt or a service that never answers.
constexpr std::chrono::milliseconds kPatience{20000};
constexpr qint64 kNoWait = 10000;

} // namespace

class KeyringTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutTheServiceNothingIsFound();
    void findsPasswordsSavedAsTheFileManagerSavesThem_data();
    void findsPasswordsSavedAsTheFileManagerSavesThem();
    void searchesOncePerScanAndTakesTheNewestAccount();
    void savesSoThatTheFileManagerFindsIt();
    void aLockedKeyringGivesNothingAtOnce();

private:
    bool secretTool(const QStringList& arguments, const QByteArray& input = {}, QByteArray* output = nullptr);
    void store(const QString& server, const QString& user, const QString& domain, const QByteArray& password,
               const QString& protocol = QStringLiteral("smb"));

    TestKeyring m_keyring;
};

void KeyringTest::initTestCase() {
    const QString why = TestKeyring::whyNot();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void KeyringTest::cleanupTestCase() {
    m_keyring.stop();
}

void KeyringTest::store(const QString& server, const QString& user, const QString& domain, const QByteArray& password,
                        const QString& protocol) {
    QVERIFY(m_keyring.store(server, user, domain, password, protocol));
}

bool KeyringTest::secretTool(const QStringList& arguments, const QByteArray& input, QByteArray* output) {
    return m_keyring.secretTool(arguments, input, output);
}

void KeyringTest::withoutTheServiceNothingIsFound() {
    // The bus has no service folders: nothing starts the keyring for the scanner either.
    const Keyring keyring(kPatience);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(keyring.savedAccounts().isEmpty());
    QVERIFY(!keyring.password({QStringLiteral("fileserver"), QStringLiteral("alice"), QString()}));
    QVERIFY(
        !keyring.save(QStringLiteral("fileserver"), QStringLiteral("alice"), QString(), sharelister::Secret("secret")));
    QVERIFY(!SavedSignIns(std::make_shared<Keyring>(kPatience)).signInFor(QStringLiteral("fileserver")));
    QVERIFY2(clock.elapsed() < kNoWait, qPrintable(QString::number(clock.elapsed())));

    // A service that takes the calls and never answers costs about the patience, and gives nothing.
    QProcess hung;
    hung.start(QStringLiteral(HUNG_SECRET_SERVICE), QStringList());
    QVERIFY(hung.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(hung.canReadLine() || hung.state() == QProcess::NotRunning, 30000);
    QCOMPARE(hung.readLine(), QByteArray("ready\n"));
    const Keyring impatient(std::chrono::milliseconds(1500));
    clock.restart();
    QVERIFY(impatient.savedAccounts().isEmpty());
    QVERIFY(!impatient.save(QStringLiteral("fileserver"), QStringLiteral("alice"), QString(),
                            sharelister::Secret("secret")));
    const qint64 waited = clock.elapsed();
    ::kill(pid_t(hung.processId()), SIGKILL);
    QVERIFY(hung.waitForFinished(10000));
    // Two calls, each given up after its patience: not held for the bus's own 25 s per call.
    QVERIFY2(waited >= 1500 && waited < kNoWait, qPrintable(QString::number(waited)));

    // Now the keyring of the test's own session.
    QVERIFY(m_keyring.start(kKeyringPassword));
}

void KeyringTest::findsPasswordsSavedAsTheFileManagerSavesThem_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("found");
    QTest::newRow("same name") << "fileserver"
                               << "fileserver"
                               << "LAB" << true;
    QTest::newRow("other letter case") << "FileServer2"
                                       << "fileserver2"
                                       << "" << true;
    QTest::newRow("dotted address") << "192.168.1.80"
                                    << "192.168.1.80"
                                    << "WORKGROUP" << true;
    QTest::newRow("another server") << "printhost"
                                    << "fileserver3"
                                    << "LAB" << false;
    QTest::newRow("a longer name") << "fileserver-backup"
                                   << "fileserver-b"
                                   << "" << false;
}

void KeyringTest::findsPasswordsSavedAsTheFileManagerSavesThem() {
    QFETCH(QString, saved);
    QFETCH(QString, asked);
    QFETCH(QString, domain);
    QFETCH(bool, found);
    const QByteArray password = "pass word Ж " + saved.toUtf8();
    store(saved, QStringLiteral("alice"), domain, password);
    // The same server under another protocol is no SMB password.
    store(asked, QStringLiteral("mallory"), domain, "not this one", QStringLiteral("sftp"));

    SavedSignIns saved_(std::make_shared<Keyring>(kPatience));
    const std::optional<sharelister::SignIn> signIn = saved_.signInFor(asked);
    QCOMPARE(signIn.has_value(), found);
    if (!found)
        return;
    QCOMPARE(signIn->kind, sharelister::LogonKind::Password);
    QCOMPARE(signIn->user, QStringLiteral("alice"));
    QCOMPARE(signIn->domain, domain);
    QCOMPARE(signIn->password.view(), std::string_view(password.constData(), password.size()));
}

void KeyringTest::searchesOncePerScanAndTakesTheNewestAccount() {
    const auto keyring = std::make_shared<Keyring>(kPatience);
    SavedSignIns scan(keyring);
    QVERIFY(!scan.signInFor(QStringLiteral("newserver")));
    // Saved after the scan searched: that scan does not see it, the next one does.
    QTest::qWait(1100); // the keyring keeps modification times in seconds
    store(QStringLiteral("newserver"), QStringLiteral("bob"), QString(), "old");
    QTest::qWait(1100);
    store(QStringLiteral("NewServer"), QStringLiteral("carol"), QString(), "new");
    QVERIFY(!scan.signInFor(QStringLiteral("newserver")));
    const std::optional<sharelister::SignIn> next = SavedSignIns(keyring).signInFor(QStringLiteral("newserver"));
    QVERIFY(next);
    QCOMPARE(next->user, QStringLiteral("carol"));
    QCOMPARE(next->password.view(), std::string_view("new"));
}

void KeyringTest::savesSoThatTheFileManagerFindsIt() {
    const Keyring keyring(kPatience);
    QVERIFY(keyring.save(QStringLiteral("savedhost"), QStringLiteral("dave"), QStringLiteral("LAB"),
                         sharelister::Secret("typed in")));
    QByteArray found;
    QVERIFY(secretTool({QStringLiteral("lookup"), QStringLiteral("protocol"), QStringLiteral("smb"),
                        QStringLiteral("server"), QStringLiteral("savedhost"), QStringLiteral("user"),
                        QStringLiteral("dave"), QStringLiteral("domain"), QStringLiteral("LAB")},
                       {}, &found));
    QCOMPARE(found, QByteArray("typed in"));
    QByteArray listed;
    QVERIFY(secretTool(
        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), QStringLiteral("savedhost")}, {},
        &listed));
    QVERIFY2(listed.contains("label = dave@savedhost"), listed.constData());
    QVERIFY2(listed.contains("schema = org.gnome.keyring.NetworkPassword"), listed.constData());
    QVERIFY2(listed.contains("attribute.protocol = smb"), listed.constData());
    // And the scanner finds it again.
    const std::optional<sharelister::SignIn> again =
        SavedSignIns(std::make_shared<Keyring>(kPatience)).signInFor(QStringLiteral("SAVEDHOST"));
    QVERIFY(again);
    QCOMPARE(again->password.view(), std::string_view("typed in"));
}

void KeyringTest::aLockedKeyringGivesNothingAtOnce() {
    // Locked as a screen lock or a timeout locks it; unlocking it again would take its password.
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QDBusMessage locked = service.call(
        QStringLiteral("Lock"),
        QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")}));
    QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
    QByteArray answer;
    secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("protocol"), QStringLiteral("smb")},
               {}, &answer);
    QVERIFY2(!answer.contains("secret = "), answer.constData());
    const Keyring keyring(kPatience);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!SavedSignIns(std::make_shared<Keyring>(kPatience)).signInFor(QStringLiteral("fileserver")));
    QVERIFY(!keyring.password({QStringLiteral("fileserver"), QStringLiteral("alice"), QStringLiteral("LAB")}));
    // Saving would have to unlock it: not done, and nothing asked.
    QVERIFY(!keyring.save(QStringLiteral("lockedhost"), QStringLiteral("erin"), QString(), sharelister::Secret("x")));
    QVERIFY2(clock.elapsed() < kNoWait, qPrintable(QString::number(clock.elapsed())));
}

PLATFORM_TEST_MAIN(KeyringTest)
#include "tst_keyring.moc"
