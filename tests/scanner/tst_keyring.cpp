// SPDX-License-Identifier: GPL-3.0-or-later
// The keyring of saved SMB passwords against a real desktop keyring (gnome-keyring) on the test's
// own session bus, with a home of its own: passwords saved the way the file manager saves them
// are found, whatever the letter case of the server; a locked keyring and a session without the
// service give nothing, at once.
#include "scanner/signin/Keyring.h"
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
    QProcessEnvironment environment() const;
    bool secretTool(const QStringList& arguments, const QByteArray& input = {}, QByteArray* output = nullptr);
    void store(const QString& server, const QString& user, const QString& domain, const QByteArray& password,
               const QString& protocol = QStringLiteral("smb"));

    QTemporaryDir m_home;
    QProcess m_daemon;
};

QProcessEnvironment KeyringTest::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    return env;
}

bool KeyringTest::secretTool(const QStringList& arguments, const QByteArray& input, QByteArray* output) {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!tool.waitForStarted(10000))
        return false;
    // The password goes on standard input, never on the command line.
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000))
        return false;
    if (output)
        *output = tool.readAllStandardOutput() + tool.readAllStandardError();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void KeyringTest::store(const QString& server, const QString& user, const QString& domain, const QByteArray& password,
                        const QString& protocol) {
    QStringList arguments{QStringLiteral("store"), QStringLiteral("--label=") + user + QLatin1Char('@') + server,
                          QStringLiteral("xdg:schema"), QStringLiteral("org.gnome.keyring.NetworkPassword")};
    arguments << QStringLiteral("user") << user;
    if (!domain.isEmpty())
        arguments << QStringLiteral("domain") << domain;
    arguments << QStringLiteral("server") << server << QStringLiteral("protocol") << protocol;
    QVERIFY(secretTool(arguments, password));
}

void KeyringTest::initTestCase() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a session bus of its own (the test runs under dbus-run-session)");
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        QSKIP("needs gnome-keyring and libsecret-tools (scripts/test installs them)");
    QVERIFY(m_home.isValid());
    for (const char* folder : {"data", "config", "runtime"})
        QVERIFY(QDir(m_home.path()).mkpath(QString::fromLatin1(folder)));
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void KeyringTest::cleanupTestCase() {
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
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

    // Now the keyring of the test's own session, unlocked by its password on standard input, as a
    // desktop session unlocks it at log-in.
    m_daemon.setProcessEnvironment(environment());
    m_daemon.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                                            QStringLiteral("--components=secrets")});
    QVERIFY(m_daemon.waitForStarted(10000));
    m_daemon.write(kKeyringPassword);
    m_daemon.closeWriteChannel();
    // Ready once it answers a search.
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT(
        secretTool({QStringLiteral("search"), QStringLiteral("protocol"), QStringLiteral("none")}, {}, &answer) ||
            m_daemon.state() == QProcess::NotRunning,
        30000);
    QCOMPARE(m_daemon.state(), QProcess::Running);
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
