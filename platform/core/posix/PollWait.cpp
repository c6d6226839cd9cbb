// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/posix/PollWait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The time left as poll takes it: whole milliseconds, rounded up so that a wait that runs out has
// reached the deadline; 0 once the deadline has passed.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(std::min<long long>(left, 1 << 30)) : 0;
}

} // namespace

short pollUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd watch{fd, events, 0};
        const int ready = poll(&watch, 1, millisecondsUntil(deadline));
        if (ready > 0)
            return watch.revents;
        if (ready == 0 || errno != EINTR)
            return 0;
    }
}

} // namespace platform
