// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/LogFile.h"

#include "platform/core/FileReplacement.h"

namespace LogFile {

QByteArray content(const QString& history) {
    return history.toUtf8().replace("\n", "\r\n");
}

void save(const QString& history) {
    platform::replaceFileContent(QString::fromLatin1(FileName), content(history));
}

} // namespace LogFile
