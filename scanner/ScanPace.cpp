// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ScanPace.h"

#include <algorithm>

namespace scanner {

ScanPace::Clock::duration ScanPace::stepTimes(Clock::duration slowest, std::chrono::milliseconds least) {
    return std::clamp<Clock::duration>(slowest * kStepTimes, least, kMostStepQuiet);
}

void ScanPace::negotiationAnswered(TimePoint asked, TimePoint at) {
    const std::lock_guard lock(m_mutex);
    m_negotiation.answered(at, at - asked);
    m_slowestNegotiation = std::max(m_slowestNegotiation, at - asked);
    m_listing.progressed(at);
}

ScanPace::TimePoint ScanPace::negotiationGiveUpAt(TimePoint since) const {
    const std::lock_guard lock(m_mutex);
    return m_negotiation.giveUpAt(since);
}

void ScanPace::listingReplied(TimePoint asked, TimePoint at) {
    const std::lock_guard lock(m_mutex);
    m_listing.answered(at, at - asked);
    m_negotiation.progressed(at);
}

bool ScanPace::listingStalled(TimePoint quietSince, TimePoint now, int answers) const {
    if (answers == 1 && now - quietSince >= stepQuiet())
        return true;
    const std::lock_guard lock(m_mutex);
    return !m_listing.waits(quietSince, now);
}

ScanPace::Clock::duration ScanPace::stepQuiet() const {
    const std::lock_guard lock(m_mutex);
    return stepTimes(m_slowestNegotiation, kLeastStepQuiet);
}

void ScanPace::followUpAnswered(TimePoint asked, TimePoint at) {
    const std::lock_guard lock(m_mutex);
    m_slowestFollowUp = std::max(m_slowestFollowUp, at - asked);
}

ScanPace::Clock::duration ScanPace::followUpQuiet() const {
    const std::lock_guard lock(m_mutex);
    return stepTimes(std::max(m_slowestNegotiation, m_slowestFollowUp), kLeastFollowUpQuiet);
}

ScanPace::Clock::duration ScanPace::slowestNegotiation() const {
    const std::lock_guard lock(m_mutex);
    return m_slowestNegotiation;
}

ScanPace::Clock::duration ScanPace::slowestFollowUp() const {
    const std::lock_guard lock(m_mutex);
    return m_slowestFollowUp;
}

} // namespace scanner
