// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace scanner {

// How long a scan waits for a host that has not answered yet: for as long as the scan around it
// still makes progress (other hosts answer), then for a quiet time that follows how slow the answers
// of this scan were, and never longer than a bound from the start of the wait. A busy server that
// answers late while others answer is kept; a host that says nothing once the others are done (a
// tarpit, a server that stalls half-way) is given up soon after them, whatever fixed time it would
// have cost otherwise.
//
// Plain and without a clock of its own: every event and every question carries its time, so that its
// decisions can be checked without waiting. Not thread-safe.
class AnswerPatience {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    struct Rule {
        // The quiet time while no answer has been seen yet.
        std::chrono::milliseconds quietBeforeAnswers;
        // The quiet time once answers have been seen, while they were fast.
        std::chrono::milliseconds leastQuiet;
        // Otherwise the quiet time is this many times the slowest answer seen.
        int slowestTimes;
        // No wait lasts longer than this from its start, however the scan goes on.
        std::chrono::milliseconds longest;
    };

    explicit AnswerPatience(Rule rule)
        : m_rule(rule) {}

    // A host answered at `at`, `took` after it was asked: progress, and a measure of how slow this
    // scan's hosts answer.
    void answered(TimePoint at, Clock::duration took);
    // The scan moved on at `at` in another way (a host answered another question): progress only.
    void progressed(TimePoint at);

    // How long the scan may stay quiet before a waiting host is given up.
    Clock::duration quietTime() const;
    // The moment at which a wait that began at `since` ends, as things stand. Progress and slower
    // answers only ever move it later (but for the first answer, when the quiet time before answers
    // is the longer): a waiter may sleep until it and then ask again.
    TimePoint giveUpAt(TimePoint since) const;
    // Whether a wait that began at `since` still goes on at `now`.
    bool waits(TimePoint since, TimePoint now) const { return now < giveUpAt(since); }

private:
    Rule m_rule;
    Clock::duration m_slowest{0};
    TimePoint m_lastProgress{};
    bool m_progressed = false;
    bool m_answered = false;
};

} // namespace scanner
