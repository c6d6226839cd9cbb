// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace widgets {

// Reads one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The one line to print when the program has no display to open its window on: neither DISPLAY
// nor WAYLAND_DISPLAY is set (or both are empty) and no platform was chosen explicitly, with
// QT_QPA_PLATFORM or a -platform argument (offscreen, vnc and the like need no display). Empty
// when the program can go on. Qt itself would abort there, which looks like a crash. An explicit
// choice of X11 (QT_QPA_PLATFORM=xcb) without DISPLAY gets its own line.
std::string missingDisplayMessage(const std::string& program, int argc, const char* const* argv,
                                  const EnvironmentLookup& environment);

// Before the application object: prints that line on standard error and ends the program with
// exit status 1 when there is no display.
void exitUnlessDisplay(const std::string& program, int argc, const char* const* argv);

} // namespace widgets
