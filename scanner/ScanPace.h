// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/AnswerPatience.h"

#include <mutex>

namespace scanner {

// The pace of one scan, shared by its workers on their threads: how long a host is waited for, first
// for its answer to the SMB negotiation, then, once a helper has asked it for its shares, for that
// reply. Any answer of either kind is progress for both waits; each wait's quiet time follows the
// slowest answer of its own kind.
class ScanPace {
public:
    using Clock = AnswerPatience::Clock;
    using TimePoint = AnswerPatience::TimePoint;

    // The negotiation: a quiet second, or twice the slowest answer seen, and never over 10 s.
    static constexpr AnswerPatience::Rule kNegotiationRule{
        std::chrono::milliseconds(1000), std::chrono::milliseconds(1000), 2, std::chrono::milliseconds(10000)};
    // The share listing, from its request to the helper (or the helper's last sign of work): 5 s of
    // quiet, or twice the slowest listing seen, within the listing's deadline (with 2 s, a loaded
    // lab lost servers whose first listing took longer than that after a fast one had come back). Until a listing of
    // the scan has come back, only the deadline: a server's first listing starts its RPC workers,
    // which on a loaded machine took 7 s and more during which the helper just waits.
    static constexpr AnswerPatience::Rule kListingRule{
        std::chrono::milliseconds(15000), std::chrono::milliseconds(5000), 2, std::chrono::milliseconds(15000)};

    ScanPace(AnswerPatience::Rule negotiation = kNegotiationRule, AnswerPatience::Rule listing = kListingRule)
        : m_negotiation(negotiation)
        , m_listing(listing) {}

    // A host answered the negotiation asked at `asked`, at `at`.
    void negotiationAnswered(TimePoint asked, TimePoint at);
    // When to give up the negotiation of a host asked at `since`, as things stand.
    TimePoint negotiationGiveUpAt(TimePoint since) const;

    // A helper replied at `at` for a host whose listing it asked at `asked`, whatever the reply.
    void listingReplied(TimePoint asked, TimePoint at);
    // Whether a listing asked at `asked` and not yet replied to is taken to have stalled at `now`.
    bool listingStalled(TimePoint asked, TimePoint now) const;

private:
    mutable std::mutex m_mutex;
    AnswerPatience m_negotiation;
    AnswerPatience m_listing;
};

} // namespace scanner
