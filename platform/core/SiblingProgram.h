// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {

// The programs shipped together live in one folder. A sibling is always taken from the folder of
// the running executable, never looked up in the current directory or on the search path, where a
// file of the same name could have been planted.

// The full path of the sibling program with that base name ("Orlisk" gives ".../Orlisk").
QString siblingProgramPath(const QString& baseName);

// Starts the sibling as a process of its own, without arguments, and neither waits for it nor
// follows it. Returns whether it could be started.
bool startSiblingProgram(const QString& baseName);

} // namespace platform
