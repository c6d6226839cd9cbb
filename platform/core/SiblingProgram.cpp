// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/SiblingProgram.h"

#include <QCoreApplication>
#include <QProcess>

namespace platform {

QString siblingProgramPath(const QString& baseName) {
#ifdef Q_OS_WIN
    const QString fileName = baseName + QStringLiteral(".exe");
#else
    const QString& fileName = baseName;
#endif
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName;
}

bool startSiblingProgram(const QString& baseName) {
    return QProcess::startDetached(siblingProgramPath(baseName), {});
}

} // namespace platform
