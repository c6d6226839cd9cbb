// SPDX-License-Identifier: GPL-3.0-or-later
// Runs scripts/bootstrap with stand-ins for the package and service tools first on the search path.
// The stand-in dpkg-query reports the packages of a list as missing; apt-get, systemctl and the
// other service tools write what they were asked into a record and succeed. systemctl thereby says
// that every unit runs: the state in which a script that stops servers would stop the user's own.
#include "tests/install/Command.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Tools that start, stop, enable or disable services.
const QStringList kServiceTools = {QStringLiteral("systemctl"),          QStringLiteral("service"),
                                   QStringLiteral("invoke-rc.d"),        QStringLiteral("update-rc.d"),
                                   QStringLiteral("deb-systemd-invoke"), QStringLiteral("deb-systemd-helper")};

// Questions to systemctl that change nothing.
const QStringList kServiceQueries = {QStringLiteral("is-active"), QStringLiteral("is-enabled"),
                                     QStringLiteral("is-system-running"), QStringLiteral("status"),
                                     QStringLiteral("show")};

const char* const kRecordingTool = "#!/bin/sh\n"
                                   "echo \"$(basename \"$0\") $*\" >>\"$STANDIN_RECORD\"\n";

// Installed, unless named in STANDIN_MISSING ("*": nothing is installed).
const char* const kDpkgQuery = "#!/bin/sh\n"
                               "for package; do :; done\n"
                               "case \" $STANDIN_MISSING \" in *\" $package \"*|\" * \") exit 1 ;; esac\n"
                               "printf 'install ok installed'\n";

// Says what it sets up, as apt does for each package.
const char* const kAptGet =
    "#!/bin/sh\n"
    "echo \"apt-get $*\" >>\"$STANDIN_RECORD\"\n"
    "if [ \"$1\" = install ]; then\n"
    "    for package; do case $package in -*|install) ;; *) echo \"Setting up $package\" ;; esac; done\n"
    "fi\n";

const char* const kSudo = "#!/bin/sh\n"
                          "exec \"$@\"\n";

struct BootstrapRun {
    CommandResult result;
    QStringList record;          // one line per call of a recording stand-in: tool and arguments
    QStringList touchedServices; // the calls among them that start, stop or change a service
};

} // namespace

class Bootstrap : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installsOnlyWhatIsMissing_data();
    void installsOnlyWhatIsMissing();
    void bareMachineGetsOnlyWhatBuildingAndRunningNeed();

private:
    BootstrapRun runBootstrap(const QStringList& arguments, const QString& missing);
    static QStringList installed(const QStringList& record);

    QTemporaryDir m_standins;
};

void Bootstrap::initTestCase() {
    QVERIFY(m_standins.isValid());
    const auto write = [this](const QString& name, const char* script) {
        QFile file(m_standins.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    };
    for (const QString& tool : kServiceTools)
        write(tool, kRecordingTool);
    write(QStringLiteral("dpkg-query"), kDpkgQuery);
    write(QStringLiteral("apt-get"), kAptGet);
    write(QStringLiteral("sudo"), kSudo);
}

BootstrapRun Bootstrap::runBootstrap(const QStringList& arguments, const QString& missing) {
    const QString recordPath = m_standins.filePath(QStringLiteral("record"));
    QFile::remove(recordPath);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       m_standins.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("STANDIN_RECORD"), recordPath);
    environment.insert(QStringLiteral("STANDIN_MISSING"), missing);

    QProcess bootstrap;
    bootstrap.setProcessEnvironment(environment);
    bootstrap.setProcessChannelMode(QProcess::MergedChannels);
    bootstrap.start(QStringLiteral("bash"),
                    QStringList{QStringLiteral(QUORREL_SOURCE_DIR "/scripts/bootstrap")} << arguments);
    BootstrapRun run;
    run.result.finished = bootstrap.waitForFinished(60000) && bootstrap.exitStatus() == QProcess::NormalExit;
    run.result.exitCode = bootstrap.exitCode();
    run.result.output = bootstrap.readAll();
    QFile record(recordPath);
    if (record.open(QIODevice::ReadOnly | QIODevice::Text))
        run.record = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    for (const QString& call : std::as_const(run.record)) {
        const QStringList words = call.split(QLatin1Char(' '));
        if (kServiceTools.contains(words.first()) && !(words.size() > 1 && kServiceQueries.contains(words[1])))
            run.touchedServices << call;
    }
    return run;
}

// The packages of the apt-get install call, or an empty list when apt-get installed nothing.
QStringList Bootstrap::installed(const QStringList& record) {
    QStringList packages;
    for (const QString& call : record) {
        if (!call.startsWith(QLatin1String("apt-get install ")))
            continue;
        for (const QString& word : call.split(QLatin1Char(' ')).mid(2)) {
            if (!word.startsWith(QLatin1Char('-')))
                packages << word;
        }
    }
    packages.sort();
    return packages;
}

void Bootstrap::installsOnlyWhatIsMissing_data() {
    QTest::addColumn<QStringList>("arguments"); // the extra packages that scripts/test or scripts/package name
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QStringList>("installs");
    QTest::newRow("everything there") << QStringList() << QString() << QStringList();
    QTest::newRow("a build package missing") << QStringList() << "cmake" << QStringList{"cmake"};
    // A machine with a Samba of its own: the extra packages arrive, the running servers stay.
    QTest::newRow("test packages, server there")
        << QStringList{"samba", "smbclient", "clang-format"} << "smbclient clang-format"
        << QStringList{"clang-format", "smbclient"};
    QTest::newRow("test packages, server missing")
        << QStringList{"samba", "smbclient"} << "samba" << QStringList{"samba"};
}

void Bootstrap::installsOnlyWhatIsMissing() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, missing);
    QFETCH(QStringList, installs);
    const BootstrapRun run = runBootstrap(arguments, missing);
    QVERIFY2(run.result.finished && run.result.exitCode == 0, run.result.output.constData());
    // Whatever it installs, every service stays as it was.
    QCOMPARE(run.touchedServices, QStringList());
    QCOMPARE(installed(run.record), installs);
    if (installs.isEmpty()) {
        QCOMPARE(run.record, QStringList()); // not even the package lists are fetched
        return;
    }
    QVERIFY2(run.record.contains(QStringLiteral("apt-get update")), qPrintable(run.record.join('\n')));
    // apt's progress reaches the terminal, a line per package at least, and is not made quiet.
    for (const QString& package : installs)
        QVERIFY2(run.result.output.contains("Setting up " + package.toUtf8() + '\n'), run.result.output.constData());
    for (const QString& call : run.record)
        QVERIFY2(!call.contains(QLatin1String(" -q")), qPrintable(call));
}

void Bootstrap::bareMachineGetsOnlyWhatBuildingAndRunningNeed() {
    const BootstrapRun run = runBootstrap({}, QStringLiteral("*"));
    QVERIFY2(run.result.finished && run.result.exitCode == 0, run.result.output.constData());
    QCOMPARE(run.touchedServices, QStringList());
    const QStringList packages = installed(run.record);
    for (const char* needed : {"cmake", "g++", "qt6-base-dev", "libsmbclient-dev", "libcanberra-dev", "xvfb"})
        QVERIFY2(packages.contains(QLatin1String(needed)), qPrintable(packages.join(' ')));
    // Servers, test tools and packaging tools come with scripts/test and scripts/package.
    for (const char* onlyForTestsOrPackage :
         {"samba", "smbclient", "clang-format", "dpkg-dev", "file", "desktop-file-utils", "libxcb-xtest0-dev",
          "x11-utils", "lintian", "appstream", "iproute2"})
        QVERIFY2(!packages.contains(QLatin1String(onlyForTestsOrPackage)), onlyForTestsOrPackage);
}

QTEST_GUILESS_MAIN(Bootstrap)
#include "tst_bootstrap.moc"
