// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ScanPace.h"

namespace scanner {

void ScanPace::negotiationAnswered(TimePoint asked, TimePoint at) {
    const std::lock_guard lock(m_mutex);
    m_negotiation.answered(at, at - asked);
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

bool ScanPace::listingStalled(TimePoint asked, TimePoint now) const {
    const std::lock_guard lock(m_mutex);
    return !m_listing.waits(asked, now);
}

} // namespace scanner
