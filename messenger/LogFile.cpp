// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/LogFile.h"

#include "platform/core/FileReplacement.h"

namespace messenger {

QByteArray logFileContent(const QString& history) {
    return history.toUtf8().replace("\n", "\r\n");
}

void saveLogFile(const QString& history) {
    platform::replaceFileContent(QString::fromLatin1(kLogFileName), logFileContent(history));
}

} // namespace messenger
