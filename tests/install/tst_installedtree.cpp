// SPDX-License-Identifier: GPL-3.0-or-later
// Installs the build tree into a temporary prefix, as a user or the package would, and checks the
// installed tree alone: every file in place, valid desktop entries, no trace of the build machine,
// and both programs starting from there and ending cleanly when their window is closed. The
// programs run on a private X server (an offscreen program cannot be asked to close from outside).
#include "tests/install/Command.h"
#include "tests/install/X11Driver.h"
#include "tests/support/TestMain.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QStringList kIconSizes = {QStringLiteral("16"), QStringLiteral("32"), QStringLiteral("48"),
                                QStringLiteral("256")};

struct Program {
    QString executable; // in bin/
    QString name;       // of its desktop entry and icon
};
const QList<Program> kPrograms = {{QStringLiteral("Quorrel"), QStringLiteral("quorrel")},
                                  {QStringLiteral("Orlisk"), QStringLiteral("orlisk")}};

QSet<QString> expectedFiles() {
    QSet<QString> files = {QStringLiteral("libexec/orlisk/orlisk-share-lister"),
                           QStringLiteral("share/doc/quorrel/copyright")};
    for (const Program& program : kPrograms) {
        // The lower-case command and manual page are links to the program's own.
        files << QStringLiteral("bin/") + program.executable << QStringLiteral("bin/") + program.name
              << QStringLiteral("share/man/man1/%1.1.gz").arg(program.executable)
              << QStringLiteral("share/man/man1/%1.1.gz").arg(program.name)
              << QStringLiteral("share/metainfo/" QUORREL_APPSTREAM_PREFIX ".%1.metainfo.xml").arg(program.name)
              << QStringLiteral("share/applications/%1.desktop").arg(program.name);
        for (const QString& size : kIconSizes)
            files << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size, program.name);
    }
    return files;
}

// What a symbolic link holds, as written; empty when the path is no link.
QString linkText(const QString& path) {
    char target[4096];
    const ssize_t length = readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> desktopEntry(const QString& path) {
    QFile file(path);
    QHash<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains(QLatin1Char('=')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

// Waits for a process that is not our QProcess child (it was re-parented to us) and tells how it
// ended: its exit code, or -1 when it was killed by a signal or did not end in time.
int waitForOrphan(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0 && errno != EINTR)
            return -1;
        QThread::msleep(50);
    }
    return -1;
}

} // namespace

class InstalledTree : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void installsExactlyTheProgramsAndTheirDesktopFiles();
    void themeIconsAreSquareAndTransparentAroundTheArtwork_data();
    void themeIconsAreSquareAndTransparentAroundTheArtwork();
    void desktopEntriesAreValidAndPointIntoTheTree_data();
    void desktopEntriesAreValidAndPointIntoTheTree();
    void nothingRefersToTheBuildMachine();
    void scannerFindsItsInstalledHelper();
    void programStartsAndEndsWhenItsWindowIsClosed_data();
    void programStartsAndEndsWhenItsWindowIsClosed();
    void messengersScannerCommandStartsTheInstalledScanner();

private:
    QString installed(const QString& relative) const { return m_prefix.filePath(relative); }
    void startInstalled(QProcess& process, const QString& executable);
    void closeAndExpectCleanEnd(QProcess& process, xcb_window_t window);

    QTemporaryDir m_prefix;
    QTemporaryDir m_workingDirectory;
    std::unique_ptr<PrivateXServer> m_server;
    std::unique_ptr<X11Driver> m_x11;
    QList<QProcess*> m_started;
    QList<pid_t> m_orphans; // started by a program under test, re-parented to this test
};

void InstalledTree::initTestCase() {
    QVERIFY(m_prefix.isValid());
    const CommandResult install = runCommand(QStringLiteral(QUORREL_CMAKE_COMMAND),
                                             {QStringLiteral("--install"), QStringLiteral(QUORREL_BUILD_DIR),
                                              QStringLiteral("--prefix"), m_prefix.path(), QStringLiteral("--strip")});
    QVERIFY2(install.finished && install.exitCode == 0, install.output.constData());
}

void InstalledTree::cleanup() {
    // A program that did not end as it should is not left behind.
    for (QProcess* process : std::as_const(m_started)) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
        delete process;
    }
    m_started.clear();
    for (pid_t orphan : std::as_const(m_orphans)) {
        if (kill(orphan, SIGKILL) == 0)
            waitpid(orphan, nullptr, 0);
    }
    m_orphans.clear();
}

void InstalledTree::installsExactlyTheProgramsAndTheirDesktopFiles() {
    QSet<QString> found;
    QDirIterator it(m_prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(m_prefix.path()).relativeFilePath(it.next());
    QCOMPARE(found, expectedFiles());
    for (const QString& program : {QStringLiteral("bin/Quorrel"), QStringLiteral("bin/Orlisk"),
                                   QStringLiteral("libexec/orlisk/orlisk-share-lister")})
        QVERIFY2(QFileInfo(installed(program)).isExecutable(), qPrintable(program));
    // Relative links, so that they hold wherever the tree is installed or moved.
    for (const Program& program : kPrograms) {
        QCOMPARE(linkText(installed(QStringLiteral("bin/") + program.name)), program.executable);
        QCOMPARE(linkText(installed(QStringLiteral("share/man/man1/%1.1.gz").arg(program.name))),
                 program.executable + QStringLiteral(".1.gz"));
    }
}

void InstalledTree::themeIconsAreSquareAndTransparentAroundTheArtwork_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    for (const Program& program : kPrograms) {
        for (const QString& size : kIconSizes) {
            const QString path = QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size, program.name);
            QTest::newRow(qPrintable(path)) << path << size.toInt();
        }
    }
}

void InstalledTree::themeIconsAreSquareAndTransparentAroundTheArtwork() {
    QFETCH(QString, path);
    QFETCH(int, size);
    const QImage icon(installed(path));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    // Both programs' artwork leaves the bottom-left corner as background: a desktop must see
    // through it, not show the key colour of the programs' own pictures.
    QCOMPARE(qAlpha(icon.pixel(0, size - 1)), 0);
    int opaque = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            opaque += qAlpha(icon.pixel(x, y)) == 255;
    }
    QVERIFY2(opaque > size * size / 4, "the artwork itself is missing");
}

void InstalledTree::desktopEntriesAreValidAndPointIntoTheTree_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("name");
    for (const Program& program : kPrograms)
        QTest::newRow(qPrintable(program.name)) << program.executable << program.name;
}

void InstalledTree::desktopEntriesAreValidAndPointIntoTheTree() {
    QFETCH(QString, executable);
    QFETCH(QString, name);
    const QString path = installed(QStringLiteral("share/applications/%1.desktop").arg(name));
    const CommandResult validation = runCommand(QStringLiteral("desktop-file-validate"), {path});
    QVERIFY2(validation.finished && validation.exitCode == 0 && validation.output.isEmpty(),
             validation.output.constData());

    const QHash<QString, QString> entry = desktopEntry(path);
    QCOMPARE(entry.value(QStringLiteral("Name")), executable);
    QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
    // Started by name from the search path, so the entry holds for any prefix.
    QCOMPARE(entry.value(QStringLiteral("Exec")), executable);
    QVERIFY(QFileInfo::exists(installed(QStringLiteral("bin/") + executable)));
    QCOMPARE(entry.value(QStringLiteral("Icon")), name);
    QVERIFY(entry.value(QStringLiteral("Categories")).split(QLatin1Char(';')).contains(QStringLiteral("Network")));
}

void InstalledTree::nothingRefersToTheBuildMachine() {
    const QByteArray sourceTree = QByteArrayLiteral(QUORREL_SOURCE_DIR);
    const QByteArray buildTree = QByteArrayLiteral(QUORREL_BUILD_DIR);
    QDirIterator it(m_prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        const QString relative = QDir(m_prefix.path()).relativeFilePath(file.fileName());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(relative));
        const QByteArray content = file.readAll();
#ifndef QUORREL_SANITIZED // sanitizer builds keep source locations for their reports
        QVERIFY2(!content.contains(sourceTree) && !content.contains(buildTree), qPrintable(relative));
#endif
        if (!content.startsWith("\x7f"
                                "ELF"))
            continue;
        // Every library comes from the system: no RPATH or RUNPATH, which would tie the program to
        // a folder of this machine.
        const CommandResult dynamic = runCommand(QStringLiteral("readelf"), {QStringLiteral("-d"), file.fileName()});
        QVERIFY2(dynamic.finished && dynamic.exitCode == 0, dynamic.output.constData());
        QVERIFY2(!dynamic.output.contains("(RPATH)") && !dynamic.output.contains("(RUNPATH)"),
                 qPrintable(relative + QLatin1Char('\n') + QString::fromLocal8Bit(dynamic.output)));
    }
}

void InstalledTree::scannerFindsItsInstalledHelper() {
#ifndef QUORREL_HELPER_PROBE
    QFAIL("this build has no share-listing helper for the scanner");
#else
    // The scanner's own lookup code, run from a copy placed beside the installed scanner.
    const QString probe = installed(QStringLiteral("bin/helper_lookup_probe"));
    QVERIFY(QFile::copy(QStringLiteral(QUORREL_HELPER_PROBE), probe));
    const CommandResult lookup = runCommand(probe, {});
    QFile::remove(probe);
    QVERIFY2(lookup.finished && lookup.exitCode == 0, lookup.output.constData());
    const QFileInfo found(QString::fromLocal8Bit(lookup.output.trimmed()));
    QCOMPARE(found.canonicalFilePath(),
             QFileInfo(installed(QStringLiteral("libexec/orlisk/orlisk-share-lister"))).canonicalFilePath());
    QVERIFY(found.isExecutable());
#endif
}

void InstalledTree::startInstalled(QProcess& process, const QString& executable) {
    if (!m_server) {
        m_server = std::make_unique<PrivateXServer>();
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
        m_x11 = std::make_unique<X11Driver>(m_server->display());
        QVERIFY(m_x11->isConnected());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing may lead the installed program back to the build tree or to the offscreen platform.
    for (const char* name : {"LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("DISPLAY"), m_server->display());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_workingDirectory.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = installed(QStringLiteral("bin/") + executable);
    // The messenger listens on TCP port 7000, which another test may hold: as root it runs in a
    // network namespace of its own (unshare executes it in place, keeping its process id).
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (geteuid() == 0 && !unshare.isEmpty())
        process.start(unshare, {QStringLiteral("--net"), path});
    else
        process.start(path, {});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

void InstalledTree::closeAndExpectCleanEnd(QProcess& process, xcb_window_t window) {
    m_x11->requestClose(window);
    QVERIFY2(process.waitForFinished(20000), "still running after its window was asked to close");
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, process.readAll().constData());
}

void InstalledTree::programStartsAndEndsWhenItsWindowIsClosed_data() {
    QTest::addColumn<QString>("executable");
    for (const Program& program : kPrograms)
        QTest::newRow(qPrintable(program.executable)) << program.executable;
}

void InstalledTree::programStartsAndEndsWhenItsWindowIsClosed() {
    QFETCH(QString, executable);
    auto* process = m_started.emplace_back(new QProcess);
    startInstalled(*process, executable);
    if (QTest::currentTestFailed())
        return;
    const QList<xcb_window_t> windows = m_x11->waitForWindowsOf(process->processId(), 30s);
    QVERIFY2(windows.size() == 1, process->readAll().constData());
    const QString name = executable.toLower();
    const QHash<QString, QString> entry =
        desktopEntry(installed(QStringLiteral("share/applications/%1.desktop").arg(name)));
    QCOMPARE(m_x11->windowClass(windows.first()), entry.value(QStringLiteral("StartupWMClass")));
    closeAndExpectCleanEnd(*process, windows.first());
}

void InstalledTree::messengersScannerCommandStartsTheInstalledScanner() {
    // The messenger starts the scanner detached; as a subreaper this test becomes its parent and
    // can see how it ends.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    auto* messenger = m_started.emplace_back(new QProcess);
    startInstalled(*messenger, QStringLiteral("Quorrel"));
    if (QTest::currentTestFailed())
        return;
    const QList<xcb_window_t> windows = m_x11->waitForWindowsOf(messenger->processId(), 30s);
    QVERIFY2(windows.size() == 1, messenger->readAll().constData());

    // "Orlisk" is the last item of the menu bar: Alt enters the menu bar, Left wraps to the last.
    // The server delivers the keys in order, after the focus change, so none needs a pause.
    QVERIFY2(m_x11->focus(windows.first(), 20s), "the messenger's window did not get the keyboard");
    for (xcb_keysym_t key : {0xffe9u /* Alt_L */, 0xff51u /* Left */, 0xff0du /* Return */})
        m_x11->typeKey(key);

    const QString scannerPath = QFileInfo(installed(QStringLiteral("bin/Orlisk"))).canonicalFilePath();
    qint64 scanner = 0;
    xcb_window_t scannerWindow = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!scanner && std::chrono::steady_clock::now() < deadline) {
        for (qint64 owner : m_x11->windowOwners()) {
            if (owner > 0 && owner != messenger->processId() &&
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(owner)).canonicalFilePath() == scannerPath) {
                scanner = owner;
                scannerWindow = m_x11->windowsOf(owner).value(0);
            }
        }
        QThread::msleep(50);
    }
    QVERIFY2(scanner,
             qPrintable("no window of the installed scanner appeared; the messenger and what it started said: " +
                        QString::fromLocal8Bit(messenger->readAll())));
    m_orphans.append(pid_t(scanner));
    m_x11->requestClose(scannerWindow);
    QCOMPARE(waitForOrphan(pid_t(scanner), 20s), 0);
    m_orphans.removeOne(pid_t(scanner));

    closeAndExpectCleanEnd(*messenger, windows.first());
}

PLATFORM_TEST_MAIN(InstalledTree)
#include "tst_installedtree.moc"
