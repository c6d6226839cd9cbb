// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the Debian source and binary packages twice with scripts/package (dpkg-buildpackage on
// debian/), the second build after the first has ended, and checks that the two give the same
// bytes. Then reads the package back with dpkg-deb: what it installs, the run-time dependencies
// that dpkg-shlibdeps computed from the binaries, the debug symbols package. Then the
// distribution's own checkers read it: lintian the source and binary packages and the upload,
// hardening-check every program, appstreamcli and desktop-file-validate the metadata that
// software centres and menus read.
#include "tests/install/Command.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>

namespace {

const QString kVersion = QStringLiteral(QUORREL_VERSION); // a native package: no Debian revision
const QString kArchitecture = QStringLiteral("amd64");
const QStringList kPrograms = {QStringLiteral("usr/bin/Quorrel"), QStringLiteral("usr/bin/Orlisk"),
                               QStringLiteral("usr/libexec/orlisk/orlisk-share-lister")};

// The processes whose parent is PID, from their /proc/ID/stat ("ID (NAME) STATE PPID ...").
QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 id = entry.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            children << id;
    }
    return children;
}

// Ends a process and all its descendants: each is stopped before its children are looked up, so
// that none can start another, then killed.
void stopTree(qint64 pid) {
    ::kill(pid_t(pid), SIGSTOP);
    for (const qint64 child : childrenOf(pid))
        stopTree(child);
    ::kill(pid_t(pid), SIGKILL);
}

QByteArray sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace

class DebianPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void buildsSourceBinaryAndDebugSymbolPackages();
    void twoBuildsGiveTheSameBytes();
    void installsBothProgramsUnderUsr();
    void dependsOnTheLibrariesTheBinariesLink_data();
    void dependsOnTheLibrariesTheBinariesLink();
    void recommendsTheFontsAndTheDesktopOpener();
    void namesTheMaintainerHomePageAndARealSuite();
    void debugSymbolsCoverEveryProgram();
    void everyProgramHasEveryHardeningFeature_data();
    void everyProgramHasEveryHardeningFeature();
    void lintianFindsNoErrorsOrWarnings();
    void metadataIsValid_data();
    void metadataIsValid();
    void appStreamIdsAreFixed();

private:
    QString built(int build, const QString& suffix) const;
    QByteArray field(const char* name);

    QTemporaryDir m_output[2];
    QTemporaryDir m_unpacked;
    QStringList m_printed[2]; // what scripts/package printed: the files it made
    QString m_package;
};

QString DebianPackage::built(int build, const QString& suffix) const {
    return m_output[build].filePath(QStringLiteral("quorrel%1").arg(suffix));
}

void DebianPackage::initTestCase() {
    // Both builds use scripts/package's own copy of the tree, build-package/, one after the other,
    // through ccache when it is installed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("CMAKE_CXX_COMPILER_LAUNCHER")) &&
        !QStandardPaths::findExecutable(QStringLiteral("ccache")).isEmpty())
        environment.insert(QStringLiteral("CMAKE_CXX_COMPILER_LAUNCHER"), QStringLiteral("ccache"));
    for (int build : {0, 1}) {
        QVERIFY(m_output[build].isValid());
        QProcess package;
        package.setProcessEnvironment(environment);
        package.setProcessChannelMode(QProcess::SeparateChannels);
        // A build that has not ended when this test gives up is stopped whole: ending only the
        // script would leave dpkg-buildpackage and its compilers running, holding the package
        // copy's lock against the next build.
        const auto stopBuild = qScopeGuard([&package] {
            if (package.state() == QProcess::NotRunning)
                return;
            stopTree(package.processId());
            package.waitForFinished();
        });
        package.start(QStringLiteral(QUORREL_SOURCE_DIR "/scripts/package"), {m_output[build].path()});
        QVERIFY(package.waitForStarted());
        // A build without ccache hits compiles everything: most of an hour on a busy 2-core machine.
        QVERIFY2(package.waitForFinished(3600000), "scripts/package did not end within an hour");
        const QByteArray printed = package.readAllStandardOutput();
        QVERIFY2(package.exitStatus() == QProcess::NormalExit && package.exitCode() == 0,
                 (printed + package.readAllStandardError()).constData());
        for (const QByteArray& line : printed.split('\n'))
            if (!line.isEmpty())
                m_printed[build] << QString::fromLocal8Bit(line);
    }
    m_package = built(0, QStringLiteral("_%1_%2.deb").arg(kVersion, kArchitecture));
    QVERIFY(m_unpacked.isValid());
    const CommandResult unpack =
        runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, m_unpacked.path()});
    QVERIFY2(unpack.finished && unpack.exitCode == 0, unpack.output.constData());
}

QByteArray DebianPackage::field(const char* name) {
    const CommandResult read =
        runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QString::fromLatin1(name)});
    return read.finished && read.exitCode == 0 ? read.output.trimmed() : QByteArray();
}

void DebianPackage::buildsSourceBinaryAndDebugSymbolPackages() {
    const QString base = QStringLiteral("_") + kVersion;
    const QString binary = base + QLatin1Char('_') + kArchitecture;
    const QSet<QString> expected = {built(0, base + QStringLiteral(".dsc")),
                                    built(0, base + QStringLiteral(".tar.xz")),
                                    built(0, binary + QStringLiteral(".deb")),
                                    built(0, QStringLiteral("-dbgsym") + binary + QStringLiteral(".deb")),
                                    built(0, binary + QStringLiteral(".buildinfo")),
                                    built(0, binary + QStringLiteral(".changes"))};
    QCOMPARE(QSet<QString>(m_printed[0].begin(), m_printed[0].end()), expected);
    for (const QString& file : expected)
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    // The source package holds the sources and debian/, and none of the build trees beside them.
    const CommandResult listing =
        runCommand(QStringLiteral("tar"), {QStringLiteral("-tJf"), built(0, base + QStringLiteral(".tar.xz"))});
    QVERIFY2(listing.finished && listing.exitCode == 0, listing.output.constData());
    const QString root = QStringLiteral("quorrel-") + kVersion + QLatin1Char('/');
    for (const QString& member : {QStringLiteral("debian/rules"), QStringLiteral("debian/control"),
                                  QStringLiteral("CMakeLists.txt"), QStringLiteral("messenger/Project2.cpp")})
        QVERIFY2(listing.output.contains((root + member + QLatin1Char('\n')).toUtf8()), qPrintable(member));
    for (const QRegularExpression& stray :
         {QRegularExpression(QStringLiteral("^[^/]+/(build[^/]*|obj-[^/]*|run|\\.git)/."),
                             QRegularExpression::MultilineOption),
          QRegularExpression(QStringLiteral("CMakeCache\\.txt"))})
        QVERIFY2(!stray.match(QString::fromUtf8(listing.output)).hasMatch(), qPrintable(stray.pattern()));
}

void DebianPackage::twoBuildsGiveTheSameBytes() {
    // The time stamps come from the changelog (SOURCE_DATE_EPOCH): the second build ran later, from
    // a copy of the tree made later, and yet every binary package is the same file.
    QCOMPARE(m_printed[1].size(), m_printed[0].size());
    int compared = 0;
    for (const QString& first : m_printed[0]) {
        if (!first.endsWith(QLatin1String(".deb")) && !first.endsWith(QLatin1String(".dsc")))
            continue;
        const QString second = m_output[1].filePath(QFileInfo(first).fileName());
        QVERIFY2(QFileInfo::exists(second), qPrintable(second));
        const QByteArray hash = sha256(first);
        QVERIFY(!hash.isEmpty());
        QVERIFY2(hash == sha256(second), qPrintable(QFileInfo(first).fileName() + QLatin1String(" differs")));
        ++compared;
    }
    QCOMPARE(compared, 3); // the package, its debug symbols, the source package's description
}

void DebianPackage::installsBothProgramsUnderUsr() {
    const CommandResult listing = runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_package});
    QVERIFY2(listing.finished && listing.exitCode == 0, listing.output.constData());
    QSet<QString> files;
    QSet<QString> links;
    QString binaryModes;
    for (const QByteArray& line : listing.output.split('\n')) {
        // -rwxr-xr-x root/root  78192 2026-12-15 13:54 ./usr/bin/Orlisk
        // lrwxrwxrwx root/root      0 2026-12-15 13:54 ./usr/bin/orlisk -> Orlisk
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() < 6)
            continue;
        QVERIFY2(columns[1] == "root/root", line.constData());
        const QString path = QString::fromUtf8(columns[5]);
        if (columns[0].startsWith('l') && columns.size() == 8) {
            links << path + QLatin1String(" -> ") + QString::fromUtf8(columns[7]);
            continue;
        }
        if (!columns[0].startsWith('-'))
            continue;
        files << path;
        if (path.contains(QLatin1String("/bin/")) || path.contains(QLatin1String("/libexec/")))
            binaryModes += path + QLatin1Char(' ') + QString::fromLatin1(columns[0]) + QLatin1Char('\n');
    }
    QSet<QString> expected = {QStringLiteral("./usr/share/applications/quorrel.desktop"),
                              QStringLiteral("./usr/share/applications/orlisk.desktop"),
                              QStringLiteral("./usr/share/doc/quorrel/copyright"),
                              QStringLiteral("./usr/share/doc/quorrel/changelog.gz"),
                              QStringLiteral("./usr/share/man/man1/Quorrel.1.gz"),
                              QStringLiteral("./usr/share/man/man1/Orlisk.1.gz")};
    for (const QString& program : kPrograms)
        expected << QStringLiteral("./") + program;
    for (const char* name : {"quorrel", "orlisk"}) {
        for (int size : {16, 32, 48, 256})
            expected
                << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(name));
        expected << QStringLiteral("./usr/share/metainfo/org.kolvanesoft.%1.metainfo.xml").arg(QLatin1String(name));
    }
    QCOMPARE(files, expected);
    // The lower-case commands, and their manual pages, beside the programs.
    const QSet<QString> expectedLinks = {QStringLiteral("./usr/bin/quorrel -> Quorrel"),
                                         QStringLiteral("./usr/bin/orlisk -> Orlisk"),
                                         QStringLiteral("./usr/share/man/man1/quorrel.1.gz -> Quorrel.1.gz"),
                                         QStringLiteral("./usr/share/man/man1/orlisk.1.gz -> Orlisk.1.gz")};
    QCOMPARE(links, expectedLinks);
    QCOMPARE(binaryModes.count(QLatin1String("-rwxr-xr-x")), 3);
    QCOMPARE(field("Package"), QByteArray("quorrel"));
    QCOMPARE(field("Version"), kVersion.toUtf8());
}

void DebianPackage::dependsOnTheLibrariesTheBinariesLink_data() {
    QTest::addColumn<QByteArray>("package");
    QTest::newRow("C library") << QByteArray("libc6");
    QTest::newRow("Qt widgets") << QByteArray("libqt6widgets6");
    QTest::newRow("sound") << QByteArray("libcanberra0");
    QTest::newRow("SMB client of the share lister") << QByteArray("libsmbclient");
    QTest::newRow("keyring of saved SMB passwords") << QByteArray("libsecret-1-0");
    QTest::newRow("Kerberos ticket of the user") << QByteArray("libkrb5-3");
    // Loaded by name, not linked: without it no window opens.
    QTest::newRow("Qt's platform plugins") << QByteArray("qt6-qpa-plugins");
}

void DebianPackage::dependsOnTheLibrariesTheBinariesLink() {
    QFETCH(QByteArray, package);
    const QByteArray depends = field("Depends");
    QVERIFY(!depends.isEmpty());
    QSet<QByteArray> names;
    for (const QByteArray& entry : depends.split(','))
        names << entry.trimmed().split(' ').first();
    QVERIFY2(names.contains(package), depends.constData());
}

void DebianPackage::recommendsTheFontsAndTheDesktopOpener() {
    // xdg-open sends the mail link and opens the home page and the shares; without it those do nothing.
    QSet<QByteArray> names;
    for (const QByteArray& entry : field("Recommends").split(','))
        names << entry.trimmed();
    QCOMPARE(names, (QSet<QByteArray>{"fonts-liberation", "xdg-utils"}));
}

void DebianPackage::namesTheMaintainerHomePageAndARealSuite() {
    QCOMPARE(field("Maintainer"), QByteArray(QUORREL_MAINTAINER));
    QCOMPARE(field("Homepage"), QByteArray(QUORREL_HOME_PAGE));
    QFile changes(built(0, QStringLiteral("_%1_%2.changes").arg(kVersion, kArchitecture)));
    QVERIFY(changes.open(QIODevice::ReadOnly));
    QVERIFY(changes.readAll().contains("\nDistribution: bookworm\n"));
}

void DebianPackage::debugSymbolsCoverEveryProgram() {
    // One .debug file per program, under the build id that the stripped program names.
    const CommandResult listing = runCommand(
        QStringLiteral("dpkg-deb"),
        {QStringLiteral("--contents"), built(0, QStringLiteral("-dbgsym_%1_%2.deb").arg(kVersion, kArchitecture))});
    QVERIFY2(listing.finished && listing.exitCode == 0, listing.output.constData());
    for (const QString& program : kPrograms) {
        const CommandResult notes =
            runCommand(QStringLiteral("readelf"), {QStringLiteral("-n"), QDir(m_unpacked.path()).filePath(program)});
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]{2})([0-9a-f]+)"))
                                               .match(QString::fromUtf8(notes.output));
        QVERIFY2(id.hasMatch(), notes.output.constData());
        const QString debug =
            QStringLiteral("./usr/lib/debug/.build-id/%1/%2.debug").arg(id.captured(1), id.captured(2));
        QVERIFY2(listing.output.contains(debug.toUtf8()), qPrintable(program + QLatin1String(": no ") + debug));
    }
}

void DebianPackage::everyProgramHasEveryHardeningFeature_data() {
    QTest::addColumn<QString>("program");
    for (const QString& program : kPrograms)
        QTest::newRow(qPrintable(program)) << program;
}

// hardening-check says "yes" to each feature that Debian's build flags give: PIE, the stack
// protector, fortified functions, read-only relocations and immediate binding. Two features it
// cannot confirm on Debian 12 for any program, the distribution's own included: stack clash
// protection (found only in functions with large stack frames: "unknown" otherwise) and control-flow
// protection (the C library's start files carry no IBT/SHSTK note, so the linker drops it from
// every program); both are compiled in (cmake/Hardening.cmake) and may read "yes" or those answers.
void DebianPackage::everyProgramHasEveryHardeningFeature() {
    QFETCH(QString, program);
    const CommandResult check =
        runCommand(QStringLiteral("hardening-check"), {QStringLiteral("--nocfprotection"), QStringLiteral("--verbose"),
                                                       QDir(m_unpacked.path()).filePath(program)});
    QVERIFY2(check.finished && check.exitCode == 0, check.output.constData());
    const QStringList required = {QStringLiteral("Position Independent Executable"), QStringLiteral("Stack protected"),
                                  QStringLiteral("Fortify Source functions"), QStringLiteral("Read-only relocations"),
                                  QStringLiteral("Immediate binding")};
    QSet<QString> found;
    for (const QByteArray& line : check.output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const QString feature = text.section(QLatin1Char(':'), 0, 0);
        const QString answer = text.section(QLatin1Char(':'), 1).trimmed();
        if (required.contains(feature)) {
            QVERIFY2(answer.startsWith(QLatin1String("yes")), qPrintable(text));
            found << feature;
        } else if (feature == QLatin1String("Stack clash protection")) {
            QVERIFY2(answer.startsWith(QLatin1String("yes")) || answer.startsWith(QLatin1String("unknown")),
                     qPrintable(text));
        } else if (feature == QLatin1String("Control flow integrity")) {
            // With --nocfprotection the answer reads "no, not found! (ignored)".
            QVERIFY2(answer.startsWith(QLatin1String("yes")) || answer.startsWith(QLatin1String("no, not found!")),
                     qPrintable(text));
        }
    }
    QCOMPARE(found, QSet<QString>(required.begin(), required.end()));
}

// Errors and warnings fail; information tags, if any, are printed. lintian given the .changes
// reads everything it lists: the source package (.dsc and its tarball), both binary packages, the
// .buildinfo and the .changes itself.
void DebianPackage::lintianFindsNoErrorsOrWarnings() {
    const QString changes = built(0, QStringLiteral("_%1_%2.changes").arg(kVersion, kArchitecture));
    // Exit status 2 means tags of error severity, which the findings below show; 1 a failed run.
    const CommandResult lintian = runCommand(QStringLiteral("lintian"), {QStringLiteral("--display-info"), changes});
    QVERIFY2(lintian.finished && (lintian.exitCode == 0 || lintian.exitCode == 2), lintian.output.constData());
    QByteArrayList findings;
    for (const QByteArray& line : lintian.output.split('\n')) {
        if (line.startsWith("E: ") || line.startsWith("W: "))
            findings << line;
        else if (line.startsWith("I: ") || line.startsWith("N: "))
            qInfo("%s", line.constData());
    }
    QVERIFY2(findings.isEmpty(), findings.join('\n').constData());
}

void DebianPackage::metadataIsValid_data() {
    QTest::addColumn<QString>("checker");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("file");
    const QStringList validate = {QStringLiteral("validate"), QStringLiteral("--no-net")};
    for (const char* name : {"quorrel", "orlisk"}) {
        const QString program = QLatin1String(name);
        QTest::newRow(qPrintable(program + QLatin1String(" metainfo")))
            << QStringLiteral("appstreamcli") << validate
            << QStringLiteral("usr/share/metainfo/org.kolvanesoft.%1.metainfo.xml").arg(program);
        QTest::newRow(qPrintable(program + QLatin1String(" desktop entry")))
            << QStringLiteral("desktop-file-validate") << QStringList()
            << QStringLiteral("usr/share/applications/%1.desktop").arg(program);
    }
}

void DebianPackage::metadataIsValid() {
    QFETCH(QString, checker);
    QFETCH(QStringList, options);
    QFETCH(QString, file);
    const QString path = QDir(m_unpacked.path()).filePath(file);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const CommandResult check = runCommand(checker, options << path);
    QVERIFY2(check.finished && check.exitCode == 0, check.output.constData());
    // desktop-file-validate says nothing about a valid file, but passes one with warnings.
    if (checker == QLatin1String("desktop-file-validate"))
        QVERIFY2(check.output.isEmpty(), check.output.constData());
}

// Software centres key a program by its AppStream id: it stays the same whatever home page the
// distributor sets.
void DebianPackage::appStreamIdsAreFixed() {
    for (const char* name : {"quorrel", "orlisk"}) {
        const QString id = QStringLiteral("org.kolvanesoft.") + QLatin1String(name);
        QFile metainfo(QDir(m_unpacked.path()).filePath(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(id)));
        QVERIFY2(metainfo.open(QIODevice::ReadOnly), qPrintable(metainfo.fileName()));
        QVERIFY2(metainfo.readAll().contains(("<id>" + id + "</id>").toUtf8()), qPrintable(id));
    }
}

PLATFORM_TEST_MAIN(DebianPackage)
#include "tst_debianpackage.moc"
