// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// Raised in a worker instead of running its hand-over once the application is ending: the main
// thread runs no more calls, and the worker should end.
class HandOverCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Hand-over cancelled: the application is ending"; }
};

// Passes a call to the main thread and waits until the main thread has run it. The main thread
// runs waiting calls whenever it processes events: in its event loop and inside every pump
// (QCoreApplication::processEvents), so calls of other threads may run nested inside a running one.
// An exception raised by the call is raised again in the caller. On the main thread itself the call
// simply runs.
//
// Once hand-overs are shut down, every waiting call that has not begun and every later one throws
// HandOverCancelled without running. A call already running on the main thread is finished first:
// it works on the caller's data, which must outlive it.
void handOver(const std::function<void()>& call);

// The same for a call with a result, which is handed back to the caller.
template <typename Call> auto handOver(Call&& call) -> std::invoke_result_t<Call&>
requires(!std::is_void_v<std::invoke_result_t<Call&>>) {
    std::optional<std::invoke_result_t<Call&>> result;
    handOver(std::function<void()>([&] { result.emplace(call()); }));
    return std::move(*result);
}

// Runs the hand-overs now waiting for the main thread, in the order they came, and nothing else: no
// other queued call, posted event or timer runs, unless a hand-over pumps events itself. Hand-overs
// that come while these run wait for the next call. On the main thread only: for when it must let
// workers on without going back to its event loop.
void runWaitingHandOvers();

// Ends all hand-overs for good (see handOver). Runs by itself when the application is about to quit
// or is destroyed; the main window calls it as it closes, so that nothing handed over afterwards
// touches a window on its way out.
void shutDownHandOvers();

} // namespace platform
