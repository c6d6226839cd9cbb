// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the Debian package from the build tree with CPack and reads it back with dpkg-deb: what
// it installs, and the run-time dependencies that dpkg-shlibdeps computed from the binaries. Then
// the distribution's own checkers read it: lintian the whole package, appstreamcli and
// desktop-file-validate the metadata that software centres and menus read.
#include "tests/install/Command.h"
#include "tests/support/TestMain.h"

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
    void namesTheMaintainerAndHomePageOfTheBuildSettings();
    void lintianFindsNoErrorsOrWarnings();
    void metadataIsValid_data();
    void metadataIsValid();

private:
    QByteArray field(const char* name);

    QTemporaryDir m_output;
    QTemporaryDir m_unpacked;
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
    QSet<QString> expected = {QStringLiteral("./usr/bin/Quorrel"),
                              QStringLiteral("./usr/bin/Orlisk"),
                              QStringLiteral("./usr/libexec/orlisk/orlisk-share-lister"),
                              QStringLiteral("./usr/share/applications/quorrel.desktop"),
                              QStringLiteral("./usr/share/applications/orlisk.desktop"),
                              QStringLiteral("./usr/share/doc/quorrel/copyright"),
                              QStringLiteral("./usr/share/doc/quorrel/changelog.Debian.gz"),
                              QStringLiteral("./usr/share/lintian/overrides/quorrel"),
                              QStringLiteral("./usr/share/man/man1/Quorrel.1.gz"),
                              QStringLiteral("./usr/share/man/man1/Orlisk.1.gz")};
    for (const char* name : {"quorrel", "orlisk"}) {
        for (int size : {16, 32, 48, 256})
            expected
                << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(name));
        expected << QStringLiteral("./usr/share/metainfo/" QUORREL_APPSTREAM_PREFIX ".%1.metainfo.xml")
                        .arg(QLatin1String(name));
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
    QCOMPARE(field("Version"), QByteArray(QUORREL_DEBIAN_VERSION));
}

void DebianPackage::dependsOnTheLibrariesTheBinariesLink_data() {
    QTest::addColumn<QByteArray>("package");
    QTest::newRow("C library") << QByteArray("libc6");
    QTest::newRow("Qt widgets") << QByteArray("libqt6widgets6");
    QTest::newRow("sound") << QByteArray("libcanberra0");
    QTest::newRow("SMB client of the share lister") << QByteArray("libsmbclient");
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

void DebianPackage::namesTheMaintainerAndHomePageOfTheBuildSettings() {
    QCOMPARE(field("Maintainer"), QByteArray(QUORREL_MAINTAINER));
    QCOMPARE(field("Homepage"), QByteArray(QUORREL_HOME_PAGE));
}

// Errors and warnings fail; the information tags that remain are printed, and the README says why
// each is kept. Hardening is checked here too: lintian reports a binary built without the
// protected functions, BIND_NOW, PIE or RELRO.
void DebianPackage::lintianFindsNoErrorsOrWarnings() {
    // Exit status 2 means tags of error severity, which the findings below show; 1 a failed run.
    const CommandResult lintian = runCommand(QStringLiteral("lintian"), {QStringLiteral("--display-info"), m_package});
    QVERIFY2(lintian.finished && (lintian.exitCode == 0 || lintian.exitCode == 2), lintian.output.constData());
    QByteArrayList findings;
    for (const QByteArray& line : lintian.output.split('\n')) {
        if (line.startsWith("E: ") || line.startsWith("W: "))
            findings << line;
        else if (line.startsWith("I: "))
            qInfo("%s", line.constData());
#ifdef QUORREL_FORTIFIED // sanitizer and debug builds leave out _FORTIFY_SOURCE (cmake/Hardening.cmake)
        // The share-listing helper is left out: it is built with the same flags, but the compiler
        // finds no call in it that a checked variant would guard, which lintian reports as well.
        if (line.contains(" hardening-") && line.contains(" [usr/bin/"))
            findings << line;
#endif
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
            << QStringLiteral("usr/share/metainfo/" QUORREL_APPSTREAM_PREFIX ".%1.metainfo.xml").arg(program);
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

PLATFORM_TEST_MAIN(DebianPackage)
#include "tst_debianpackage.moc"
