// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/LogFile.h"
#include "platform/core/Error.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kVictim = 64201;
constexpr uid_t kOther = 64202;
constexpr uid_t kFolderOwner = 64203;

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString saveFailure(const QString& history) {
    try {
        messenger::saveLogFile(history);
    } catch (const platform::Error& e) {
        return e.message();
    }
    return QStringLiteral("<saved>");
}

// A small tmpfs of our own: a disk that fills up, or a folder nobody may write to, even root.
// Mounting needs root; the mount is detached when the object goes.
class SmallTmpfs {
public:
    SmallTmpfs(const QString& where, const char* size)
        : m_where(QFile::encodeName(where)) {
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        m_mounted = ::mount("tmpfs", m_where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallTmpfs() {
        if (m_mounted)
            ::umount2(m_where.constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool isMounted() const { return m_mounted; }
    bool makeReadOnly() {
        return ::mount(nullptr, m_where.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) ==
               0;
    }

private:
    QByteArray m_where;
    bool m_mounted = false;
};

// Saves the log as another user, in a child process with that user's ids, from the given folder;
// what saveFailure gives there.
QString saveFailureAs(uid_t user, const QString& folder, const QString& history) {
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        QByteArray answer = "<could not become the user>";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0 &&
            ::chdir(QFile::encodeName(folder).constData()) == 0)
            answer = saveFailure(history).toUtf8();
        const ssize_t written = ::write(channel[1], answer.constData(), size_t(answer.size()));
        ::_exit(written == answer.size() ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(answer);
}

enum class Obstacle { ReadOnlyLog, ReadOnlyFolder, FolderInTheWay };

// How the log that a save replaces was set up by its user.
struct OldLog {
    QString link;       // what "Quorrel.log" links to ("" for a plain file); "@" stands for the other folder
    QString secondLink; // a further link on the way, from the first link's target, "" for none
    bool targetExists = true;
    mode_t mode = 0644;
    bool otherOwner = false; // owned by nobody:nogroup (the saving user is root)
};

struct FileState {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

FileState stateOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {mode_t(status.st_mode & 07777), status.st_uid, status.st_gid};
}

} // namespace

Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(OldLog)

// Every case runs in a fresh current directory, where the log is written.
class TestLogFile : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_folder->path()));
    }
    void cleanup() {
        QDir::setCurrent(m_previous);
        m_folder.reset();
    }

    void savesTheHistoryText_data() {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty history") << "" << QByteArray();
        QTest::newRow("two receptions") << "A\nB\n" << QByteArray("A\r\nB\r\n");
        QTest::newRow("typed last line without break") << "A\nB" << QByteArray("A\r\nB");
        QTest::newRow("empty lines") << "\n\nC\n" << QByteArray("\r\n\r\nC\r\n");
        QTest::newRow("design-time line") << "Memo1" << QByteArray("Memo1");
        QTest::newRow("cyrillic in UTF-8, no byte-order mark")
            << QString::fromUtf8("Привет\n") << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n");
    }
    void savesTheHistoryText() {
        QFETCH(QString, history);
        QFETCH(QByteArray, file);
        messenger::saveLogFile(history);
        QCOMPARE(readFile(m_folder->filePath("Quorrel.log")), file);
        QCOMPARE(entriesOf(m_folder->path()), QStringList{"Quorrel.log"});
    }

    void eachSaveReplacesTheWholeFile() {
        const QString log = m_folder->filePath("Quorrel.log");
        messenger::saveLogFile("A\n");
        messenger::saveLogFile("A\n");
        QCOMPARE(readFile(log), QByteArray("A\r\n"));
        messenger::saveLogFile("A\nB\nC\n");
        QCOMPARE(readFile(log), QByteArray("A\r\nB\r\nC\r\n"));
        messenger::saveLogFile("D\n");
        QCOMPARE(readFile(log), QByteArray("D\r\n"));
        messenger::saveLogFile("");
        QCOMPARE(readFile(log), QByteArray());
        QCOMPARE(entriesOf(m_folder->path()), QStringList{"Quorrel.log"});
    }

    // A save keeps what the user set on the log: its permission bits, its owner and group, and a
    // link that it is; the file at the end of the links is replaced in its own folder.
    void keepsTheLogsFile_data() {
        QTest::addColumn<OldLog>("old");
        QTest::addColumn<QString>("replaced"); // the file that gets the new text; "@" the other folder
        QTest::newRow("private log") << OldLog{{}, {}, true, 0600} << "Quorrel.log";
        QTest::newRow("group may read") << OldLog{{}, {}, true, 0640} << "Quorrel.log";
        QTest::newRow("everybody may write") << OldLog{{}, {}, true, 0666} << "Quorrel.log";
        QTest::newRow("set-group-id kept") << OldLog{{}, {}, true, 02640} << "Quorrel.log";
        QTest::newRow("another user's log") << OldLog{{}, {}, true, 0604, true} << "Quorrel.log";
        QTest::newRow("link to a file beside it") << OldLog{"real.log", {}, true, 0600} << "real.log";
        QTest::newRow("link into another folder") << OldLog{"@/kept.log", {}, true, 0640} << "@/kept.log";
        QTest::newRow("link to a link") << OldLog{"first.log", "@/last.log", true, 0600} << "@/last.log";
        QTest::newRow("link to no file yet") << OldLog{"@/new.log", {}, false} << "@/new.log";
        QTest::newRow("link to another user's log") << OldLog{"@/theirs.log", {}, true, 0600, true} << "@/theirs.log";
    }
    void keepsTheLogsFile() {
        QFETCH(OldLog, old);
        QFETCH(QString, replaced);
        QTemporaryDir other;
        const auto resolve = [&](QString path) {
            path.replace(QLatin1Char('@'), other.path());
            return QFileInfo(path).isAbsolute() ? path : m_folder->filePath(path);
        };
        const QString log = m_folder->filePath("Quorrel.log");
        const QString target = resolve(replaced);
        if (old.otherOwner && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        if (!old.link.isEmpty())
            QVERIFY(QFile::link(QString(old.link).replace(QLatin1Char('@'), other.path()), log));
        if (!old.secondLink.isEmpty())
            QVERIFY(QFile::link(resolve(old.secondLink), resolve(old.link)));
        if (old.targetExists) {
            writeFile(target, "old\r\n");
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), old.mode), 0);
            if (old.otherOwner)
                QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }
        const FileState before = stateOf(target);
        const QStringList linksBefore = {QFile::symLinkTarget(log), QFile::symLinkTarget(resolve(old.link))};

        messenger::saveLogFile("new\n");

        QCOMPARE(readFile(target), QByteArray("new\r\n"));
        if (old.targetExists) {
            const FileState after = stateOf(target);
            QCOMPARE(after.mode, before.mode);
            QCOMPARE(after.owner, before.owner);
            QCOMPARE(after.group, before.group);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            QCOMPARE(stateOf(target).mode, mode_t(0666 & ~mask));
        }
        QCOMPARE(QFileInfo(log).isSymLink(), !old.link.isEmpty());
        QCOMPARE((QStringList{QFile::symLinkTarget(log), QFile::symLinkTarget(resolve(old.link))}), linksBefore);
        // Replaced by a rename within its folder: no temporary file is left in either folder.
        QStringList here{"Quorrel.log"};
        for (const QString& path : {old.link, old.secondLink, replaced}) {
            if (!path.isEmpty() && !path.startsWith(QLatin1Char('@')))
                here << path;
        }
        here.removeDuplicates();
        here.sort();
        QStringList entries = entriesOf(m_folder->path());
        entries.sort();
        QCOMPARE(entries, here);
        if (replaced.startsWith(QLatin1Char('@')))
            QCOMPARE(entriesOf(other.path()), QStringList{QFileInfo(target).fileName()});
    }

    // Through a link, a log that cannot be replaced fails with the same text, naming the log.
    void linkedLogThatCannotBeReplaced() {
        const QString folder = m_folder->filePath("logs");
        QVERIFY(QDir().mkdir(folder));
        const QString target = folder + "/target.log";
        writeFile(target, "old\r\n");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::link(target, m_folder->filePath("Quorrel.log")));
        QCOMPARE(saveFailure("new\n"),
                 QString("Cannot create file \"%1\". Permission denied").arg(m_folder->filePath("Quorrel.log")));
        QCOMPARE(readFile(target), QByteArray("old\r\n"));
        QVERIFY(QFileInfo(m_folder->filePath("Quorrel.log")).isSymLink());
        QCOMPARE(entriesOf(folder), QStringList{"target.log"});
    }

    // In a sticky folder that everybody may write to, a link is followed only when it belongs to
    // the saving user or to the folder's owner, as the system follows links; a link planted there
    // by anybody else is refused like an open the system refuses, and nothing is written.
    void plantedLinkInASharedFolder_data() {
        QTest::addColumn<uid_t>("linkOwner");
        QTest::addColumn<bool>("sticky");
        QTest::addColumn<bool>("followed");
        // The saving user is kVictim; the folder belongs to kFolderOwner.
        QTest::newRow("another user's link") << kOther << true << false;
        QTest::newRow("the user's own link") << kVictim << true << true;
        QTest::newRow("the folder owner's link") << kFolderOwner << true << true;
        QTest::newRow("another user's link, folder not sticky") << kOther << false << true;
    }
    void plantedLinkInASharedFolder() {
        if (::geteuid() != 0)
            QSKIP("needs root, to act as several users");
        QFETCH(uid_t, linkOwner);
        QFETCH(bool, sticky);
        QFETCH(bool, followed);
        // Users who exist only as numbers: the system needs no account to run a process as them.
        QVERIFY(::chmod(QFile::encodeName(m_folder->path()).constData(), 0755) == 0);
        const QString home = m_folder->filePath("home");
        const QString shared = m_folder->filePath("shared");
        QVERIFY(QDir().mkdir(home) && QDir().mkdir(shared));
        const QString bashrc = home + "/.bashrc";
        writeFile(bashrc, "the user's own settings\n");
        QVERIFY(::chown(QFile::encodeName(bashrc).constData(), kVictim, kVictim) == 0);
        QVERIFY(::chown(QFile::encodeName(home).constData(), kVictim, kVictim) == 0);
        QVERIFY(::chmod(QFile::encodeName(home).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(shared).constData(), kFolderOwner, kFolderOwner) == 0);
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), sticky ? 01777 : 0777) == 0);
        const QString log = shared + "/Quorrel.log";
        QVERIFY(QFile::link(bashrc, log));
        QVERIFY(::lchown(QFile::encodeName(log).constData(), linkOwner, linkOwner) == 0);

        const QString history = "10.77.0.9\\BOSS>x >/dev/null 2>&1; touch pwned; #\n";
        const QString result = saveFailureAs(kVictim, shared, history);
        if (followed) {
            QCOMPARE(result, QStringLiteral("<saved>"));
            QCOMPARE(readFile(bashrc), messenger::logFileContent(history));
        } else {
            QCOMPARE(result, QStringLiteral("Cannot create file \"%1\". Permission denied").arg(log));
            QCOMPARE(readFile(bashrc), QByteArray("the user's own settings\n"));
        }
        QVERIFY(QFileInfo(log).isSymLink());
        QCOMPARE(entriesOf(shared), QStringList{"Quorrel.log"});
        QCOMPARE(entriesOf(home), QStringList{".bashrc"});
    }

    void cannotCreateKeepsTheOldLog_data() {
        QTest::addColumn<Obstacle>("obstacle");
        QTest::addColumn<QString>("description");
        QTest::newRow("read-only log file") << Obstacle::ReadOnlyLog << "Permission denied";
        QTest::newRow("unwritable folder") << Obstacle::ReadOnlyFolder << "Read-only file system";
        QTest::newRow("folder of that name") << Obstacle::FolderInTheWay << "Is a directory";
    }
    void cannotCreateKeepsTheOldLog() {
        QFETCH(Obstacle, obstacle);
        QFETCH(QString, description);
        const QString folder = m_folder->filePath("logs");
        QVERIFY(QDir().mkdir(folder));
        SmallTmpfs readOnlyFolder(folder, "64k");
        if (obstacle == Obstacle::ReadOnlyFolder && !readOnlyFolder.isMounted())
            QSKIP("mounting a read-only folder needs root");
        const QString log = folder + "/Quorrel.log";
        const QByteArray old = "old\r\n";
        if (obstacle == Obstacle::FolderInTheWay)
            QVERIFY(QDir().mkdir(log));
        else
            writeFile(log, old);
        if (obstacle == Obstacle::ReadOnlyLog)
            QVERIFY(QFile::setPermissions(log, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        if (obstacle == Obstacle::ReadOnlyFolder)
            QVERIFY(readOnlyFolder.makeReadOnly());
        QVERIFY(QDir::setCurrent(folder));

        const QString failure = saveFailure("new\n");

        QDir::setCurrent(m_folder->path());
        QCOMPARE(failure, QString("Cannot create file \"%1\". %2").arg(log, description));
        if (obstacle != Obstacle::FolderInTheWay)
            QCOMPARE(readFile(log), old);
        QCOMPARE(entriesOf(folder), QStringList{"Quorrel.log"});
    }

    void writeFailingMidwayKeepsTheOldLog() {
        const QString folder = m_folder->filePath("small-disk");
        QVERIFY(QDir().mkdir(folder));
        SmallTmpfs disk(folder, "16k");
        if (!disk.isMounted())
            QSKIP("mounting a small disk needs root");
        const QString log = folder + "/Quorrel.log";
        const QByteArray old = "old line\r\n";
        writeFile(log, old);
        QVERIFY(QDir::setCurrent(folder));

        const QString failure = saveFailure(QString(64 * 1024, QLatin1Char('x')) + '\n');

        QDir::setCurrent(m_folder->path());
        QCOMPARE(failure, QString("Stream write error"));
        QCOMPARE(readFile(log), old);
        QCOMPARE(entriesOf(folder), QStringList{"Quorrel.log"});
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_previous;
};

PLATFORM_TEST_MAIN(TestLogFile)
#include "tst_logfile.moc"
