// SPDX-License-Identifier: GPL-3.0-or-later
// Without a display both programs end at once with one line that names what is missing and what to
// do, and exit status 1, instead of Qt's abort; an explicit platform such as offscreen still runs.
#include "platform/widgets/DisplayCheck.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <map>
#include <string>

class DisplayCheck : public QObject {
    Q_OBJECT

private slots:
    void decidesByTheEnvironmentAndArguments_data();
    void decidesByTheEnvironmentAndArguments();
    void programsWithoutDisplayPrintOneLineAndExitOne_data();
    void programsWithoutDisplayPrintOneLineAndExitOne();
};

void DisplayCheck::decidesByTheEnvironmentAndArguments_data() {
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // empty: goes on; otherwise a part of the message

    const QString neither = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    QTest::newRow("nothing set") << QStringList() << QStringList() << neither;
    QTest::newRow("both empty") << QStringList{QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY=")}
                                << QStringList() << neither;
    QTest::newRow("X11") << QStringList{QStringLiteral("DISPLAY=:7")} << QStringList() << QString();
    QTest::newRow("Wayland") << QStringList{QStringLiteral("WAYLAND_DISPLAY=wayland-0")} << QStringList() << QString();
    QTest::newRow("offscreen chosen") << QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen")} << QStringList()
                                      << QString();
    QTest::newRow("VNC chosen") << QStringList{QStringLiteral("QT_QPA_PLATFORM=vnc:size=800x600")} << QStringList()
                                << QString();
    QTest::newRow("-platform argument") << QStringList()
                                        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
                                        << QString();
    QTest::newRow("--platform= argument")
        << QStringList() << QStringList{QStringLiteral("--platform=offscreen")} << QString();
    QTest::newRow("a platform-like word as a value")
        << QStringList() << QStringList{QStringLiteral("platform")} << neither;
    QTest::newRow("X11 chosen without DISPLAY")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("WAYLAND_DISPLAY=wayland-0")}
        << QStringList() << QStringLiteral("QT_QPA_PLATFORM asks for X11 (xcb), but DISPLAY is not set");
    QTest::newRow("X11 chosen with DISPLAY")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=:3")} << QStringList()
        << QString();
}

void DisplayCheck::decidesByTheEnvironmentAndArguments() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    std::map<std::string, std::string> variables;
    for (const QString& entry : environment)
        variables[entry.section(QLatin1Char('='), 0, 0).toStdString()] =
            entry.section(QLatin1Char('='), 1).toStdString();
    const widgets::EnvironmentLookup lookup = [&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
    std::vector<std::string> words = {"Quorrel"};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);

    const QString message =
        QString::fromStdString(widgets::missingDisplayMessage("Quorrel", int(words.size()), argv.data(), lookup));
    if (expected.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        return;
    }
    QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY(message.startsWith(QLatin1String("Quorrel: ")));
    QVERIFY(message.contains(QLatin1String("DISPLAY=:0"))); // what to do
    QVERIFY(!message.contains(QLatin1Char('\n')));
}

void DisplayCheck::programsWithoutDisplayPrintOneLineAndExitOne_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("Quorrel") << QStringLiteral(QUORREL_MESSENGER) << QStringLiteral("Quorrel");
    QTest::newRow("Orlisk") << QStringLiteral(QUORREL_SCANNER) << QStringLiteral("Orlisk");
}

void DisplayCheck::programsWithoutDisplayPrintOneLineAndExitOne() {
    QFETCH(QString, program);
    QFETCH(QString, name);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(variable));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {});
    QVERIFY2(process.waitForFinished(60000), "still running without a display");
    const QByteArray error = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(error.count('\n'), 1);
    QVERIFY2(error.startsWith(name.toUtf8() + ": no display: neither DISPLAY nor WAYLAND_DISPLAY is set."),
             error.constData());
}

PLATFORM_TEST_MAIN(DisplayCheck)
#include "tst_displaycheck.moc"
