// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/AnswerPatience.h"

#include <algorithm>

namespace scanner {

void AnswerPatience::answered(TimePoint at, Clock::duration took) {
    m_slowest = std::max(m_slowest, took);
    m_answered = true;
    progressed(at);
}

void AnswerPatience::progressed(TimePoint at) {
    m_lastProgress = m_progressed ? std::max(m_lastProgress, at) : at;
    m_progressed = true;
}

AnswerPatience::Clock::duration AnswerPatience::quietTime() const {
    if (!m_answered)
        return std::min<Clock::duration>(m_rule.quietBeforeAnswers, m_rule.longest);
    const Clock::duration fromAnswers = m_slowest * std::max(0, m_rule.slowestTimes);
    return std::min<Clock::duration>(std::max<Clock::duration>(m_rule.leastQuiet, fromAnswers), m_rule.longest);
}

AnswerPatience::TimePoint AnswerPatience::giveUpAt(TimePoint since) const {
    // Quiet is counted from the later of the wait's start and the scan's last progress.
    const TimePoint quietSince = m_progressed ? std::max(since, m_lastProgress) : since;
    return std::min(since + m_rule.longest, quietSince + quietTime());
}

} // namespace scanner
