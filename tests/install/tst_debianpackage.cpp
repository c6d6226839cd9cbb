// Builds the Debian package from the build tree with CPack and reads it back with dpkg-deb: what
// it installs, and the run-time dependencies that dpkg-shlibdeps computed from the binaries.
#include "Command.h"
#include "TestMain.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

class DebianPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installsBothProgramsUnderUsr();
    void dependsOnTheLibrariesTheBinariesLink_data();
    void dependsOnTheLibrariesTheBinariesLink();

private:
    QByteArray field(const char* name);

    QTemporaryDir m_output;
    QString m_package;
};

void DebianPackage::initTestCase() {
    QVERIFY(m_output.isValid());
    const CommandResult cpack =
        runCommand(QStringLiteral(QUORREL_CPACK_COMMAND),
                   {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), m_output.path()},
                   QStringLiteral(QUORREL_BUILD_DIR));
    QVERIFY2(cpack.finished && cpack.exitCode == 0, cpack.output.constData());
    const QStringList packages = QDir(m_output.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(packages.size(), 1);
    m_package = m_output.filePath(packages.first());
}

QByteArray DebianPackage::field(const char* name) {
    const CommandResult read =
        runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QString::fromLatin1(name)});
    return read.finished && read.exitCode == 0 ? read.output.trimmed() : QByteArray();
}

void DebianPackage::installsBothProgramsUnderUsr() {
    const CommandResult listing = runCommand(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_package});
    QVERIFY2(listing.finished && listing.exitCode == 0, listing.output.constData());
    QSet<QString> files;
    QString binaryModes;
    for (const QByteArray& line : listing.output.split('\n')) {
        // -rwxr-xr-x root/root  78192 2026-12-15 13:54 ./usr/bin/Orlisk
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() < 6 || !columns[0].startsWith('-'))
            continue;
        const QString path = QString::fromUtf8(columns[5]);
        files << path;
        if (path.contains(QLatin1String("/bin/")) || path.contains(QLatin1String("/libexec/")))
            binaryModes += path + QLatin1Char(' ') + QString::fromLatin1(columns[0]) + QLatin1Char('\n');
    }
    QSet<QString> expected = {QStringLiteral("./usr/bin/Quorrel"), QStringLiteral("./usr/bin/Orlisk"),
                              QStringLiteral("./usr/libexec/orlisk/orlisk-share-lister"),
                              QStringLiteral("./usr/share/applications/quorrel.desktop"),
                              QStringLiteral("./usr/share/applications/orlisk.desktop")};
    for (const char* name : {"quorrel", "orlisk"}) {
        for (int size : {16, 32, 48, 256})
            expected
                << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(name));
    }
    QCOMPARE(files, expected);
    QCOMPARE(binaryModes.count(QLatin1String("-rwxr-xr-x")), 3);
    QCOMPARE(field("Package"), QByteArray("quorrel"));
    QCOMPARE(field("Version"), QByteArray(QUORREL_VERSION));
}

void DebianPackage::dependsOnTheLibrariesTheBinariesLink_data() {
    QTest::addColumn<QByteArray>("package");
    QTest::newRow("C library") << QByteArray("libc6");
    QTest::newRow("Qt widgets") << QByteArray("libqt6widgets6");
    QTest::newRow("sound") << QByteArray("libcanberra0");
    QTest::newRow("SMB client of the share lister") << QByteArray("libsmbclient");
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

PLATFORM_TEST_MAIN(DebianPackage)
#include "tst_debianpackage.moc"
