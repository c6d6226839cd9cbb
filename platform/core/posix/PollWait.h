// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Waiting on one descriptor with a deadline, for the platform parts that block in poll on worker
// threads instead of running an event loop.

#include <chrono>

namespace platform {

// Waits until one of the events comes on the descriptor or the deadline passes. A signal that
// interrupts the wait does not end it early: the wait goes on for the time that is left. Returns
// the events that came, or 0 once the deadline has passed or poll failed.
short pollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline);

} // namespace platform
