// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace messenger {

// The messenger's log: the history written to this file in the current directory on request.
inline constexpr const char* kLogFileName = "Quorrel.log";

// The log's bytes for a history text as the history box gives it (lines separated by '\n'):
// UTF-8 without byte-order mark, lines separated by CR LF, nothing added before or after, so a
// last line without a break stays without one.
QByteArray logFileContent(const QString& history);

// Replaces the log with the history. Throws platform::Error when the file cannot be created or
// written whole; the old log then stays as it was.
void saveLogFile(const QString& history);

} // namespace messenger
