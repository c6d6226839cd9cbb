// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A real desktop keyring (gnome-keyring's Secret Service) for one test, on the session bus the test
// runs on (dbus-run-session), with a home of its own: unlocked at its start by a password on its
// standard input, as a desktop session unlocks it at log-in. Passwords are saved into it with
// secret-tool, on standard input too, the way the GNOME file manager saves smb:// passwords.
class TestKeyring {
public:
    TestKeyring() = default;
    ~TestKeyring() { stop(); }
    TestKeyring(const TestKeyring&) = delete;
    TestKeyring& operator=(const TestKeyring&) = delete;

    // Why the test cannot have a keyring here, or an empty text.
    static QString whyNot() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return QStringLiteral("needs a session bus of its own (the test runs under dbus-run-session)");
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
            return QStringLiteral("needs gnome-keyring and libsecret-tools (scripts/test installs them)");
        return {};
    }

    // The home the keyring keeps its files in.
    QString home() const { return m_home.path(); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        return env;
    }

    // Starts the keyring and waits until it answers; false when it does not.
    bool start(const QByteArray& unlockPassword) {
        if (!m_home.isValid())
            return false;
        for (const char* folder : {"data", "config", "runtime"})
            if (!QDir(m_home.path()).mkpath(QString::fromLatin1(folder)))
                return false;
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_daemon.setProcessEnvironment(environment());
        m_daemon.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_daemon.waitForStarted(10000))
            return false;
        m_daemon.write(unlockPassword);
        m_daemon.closeWriteChannel();
        return QTest::qWaitFor(
                   [this] {
                       return m_daemon.state() == QProcess::NotRunning ||
                              secretTool(
                                  {QStringLiteral("search"), QStringLiteral("protocol"), QStringLiteral("none")});
                   },
                   30000) &&
               m_daemon.state() == QProcess::Running;
    }

    void stop() {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    // Runs secret-tool with `input` on its standard input; its output, both streams, in `output`.
    bool secretTool(const QStringList& arguments, const QByteArray& input = {}, QByteArray* output = nullptr) const {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("secret-tool"), arguments);
        if (!tool.waitForStarted(10000))
            return false;
        tool.write(input);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished(5000);
            return false;
        }
        if (output)
            *output = tool.readAllStandardOutput() + tool.readAllStandardError();
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // Saves a password as the file manager does; `domain` is left out when empty.
    bool store(const QString& server, const QString& user, const QString& domain, const QByteArray& password,
               const QString& protocol = QStringLiteral("smb")) const {
        QStringList arguments{QStringLiteral("store"), QStringLiteral("--label=") + user + QLatin1Char('@') + server,
                              QStringLiteral("xdg:schema"), QStringLiteral("org.gnome.keyring.NetworkPassword")};
        arguments << QStringLiteral("user") << user;
        if (!domain.isEmpty())
            arguments << QStringLiteral("domain") << domain;
        arguments << QStringLiteral("server") << server << QStringLiteral("protocol") << protocol;
        return secretTool(arguments, password);
    }

    // Removes every SMB password saved for a server.
    bool clear(const QString& server) const {
        return secretTool({QStringLiteral("clear"), QStringLiteral("protocol"), QStringLiteral("smb"),
                           QStringLiteral("server"), server});
    }

private:
    QTemporaryDir m_home;
    QProcess m_daemon;
};
