// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/SiblingProgram.h"

#include <QCoreApplication>
#include <QProcess>

namespace platform {

QString siblingProgramPath(const QString& baseName) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + baseName;
}

bool startSiblingProgram(const QString& baseName) {
    return QProcess::startDetached(siblingProgramPath(baseName), {});
}

} // namespace platform
