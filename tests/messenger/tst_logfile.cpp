#include "Error.h"
#include "LogFile.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/mount.h>
#include <unistd.h>

namespace {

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
        LogFile::save(history);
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

enum class Obstacle { ReadOnlyLog, ReadOnlyFolder, FolderInTheWay };

} // namespace

Q_DECLARE_METATYPE(Obstacle)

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
        LogFile::save(history);
        QCOMPARE(readFile(m_folder->filePath("Quorrel.log")), file);
        QCOMPARE(entriesOf(m_folder->path()), QStringList{"Quorrel.log"});
    }

    void eachSaveReplacesTheWholeFile() {
        const QString log = m_folder->filePath("Quorrel.log");
        LogFile::save("A\n");
        LogFile::save("A\n");
        QCOMPARE(readFile(log), QByteArray("A\r\n"));
        LogFile::save("A\nB\nC\n");
        QCOMPARE(readFile(log), QByteArray("A\r\nB\r\nC\r\n"));
        LogFile::save("D\n");
        QCOMPARE(readFile(log), QByteArray("D\r\n"));
        LogFile::save("");
        QCOMPARE(readFile(log), QByteArray());
        QCOMPARE(entriesOf(m_folder->path()), QStringList{"Quorrel.log"});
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
