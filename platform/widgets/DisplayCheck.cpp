// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/DisplayCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace widgets {

namespace {

bool isSet(const EnvironmentLookup& environment, const char* name) {
    const char* value = environment(name);
    return value && *value;
}

} // namespace

std::string missingDisplayMessage(const std::string& program, int argc, const char* const* argv,
                                  const EnvironmentLookup& environment) {
    const char* platform = environment("QT_QPA_PLATFORM");
    if (platform && std::strncmp(platform, "xcb", 3) == 0 && !isSet(environment, "DISPLAY"))
        return program + ": no display: QT_QPA_PLATFORM asks for X11 (" + platform +
               "), but DISPLAY is not set. Set DISPLAY to a running X server (for example DISPLAY=:0).";
    if (isSet(environment, "DISPLAY") || isSet(environment, "WAYLAND_DISPLAY") || (platform && *platform))
        return {};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0 || std::strncmp(argv[i], "--platform=", 11) == 0)
            return {};
    }
    return program + ": no display: neither DISPLAY nor WAYLAND_DISPLAY is set. Start " + program +
           " from a desktop session, or set DISPLAY to a running X server (for example DISPLAY=:0).";
}

void exitUnlessDisplay(const std::string& program, int argc, const char* const* argv) {
    const std::string message =
        missingDisplayMessage(program, argc, argv, [](const char* name) { return std::getenv(name); });
    if (message.empty())
        return;
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

} // namespace widgets
