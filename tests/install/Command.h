// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a command to its end and keeps what it printed, for the checks of the installed tree and
// of the package.
struct CommandResult {
    bool finished = false; // started, and ended on its own within the time allowed
    int exitCode = -1;
    QByteArray output; // standard output and error, interleaved
};

inline CommandResult runCommand(const QString& program, const QStringList& arguments,
                                const QString& workingDirectory = {}, int timeoutMs = 600000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted()) {
        result.output = process.errorString().toLocal8Bit();
        return result;
    }
    result.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished)
        process.kill();
    process.waitForFinished();
    result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}
