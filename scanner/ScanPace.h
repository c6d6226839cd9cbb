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

    // The negotiation: two quiet seconds, or twice the slowest answer seen, and never over 10 s. (A
    // quiet second lost a far host that answered each message in 1.5 s once the rest of the scan
    // had answered at once; nothing but time tells such a host from one that never answers.)
    static constexpr AnswerPatience::Rule kNegotiationRule{
        std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 2, std::chrono::milliseconds(10000)};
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

    // A host that has sent nothing but its answer to the negotiation (one answer: not none, which is
    // a helper that has not reached it yet) is waited for, from that
    // answer, for this many times the slowest negotiation answer of the scan, within these bounds:
    // a host that answers each step, however slowly, keeps moving; one that stopped after the
    // negotiation is given up within moments, whatever the rest of the scan does.
    static constexpr int kStepTimes = 2;
    static constexpr std::chrono::milliseconds kLeastStepQuiet{2000};
    static constexpr std::chrono::milliseconds kMostStepQuiet{6000};

    // A helper replied at `at` for a host whose listing it asked at `asked`, whatever the reply.
    void listingReplied(TimePoint asked, TimePoint at);
    // Whether a listing that has been quiet since `quietSince` (its request, or its host's latest
    // answer) and not yet replied to is taken to have stalled at `now`, the host having sent
    // `answers` messages for it.
    bool listingStalled(TimePoint quietSince, TimePoint now, int answers = 2) const;
    // How long a host that has answered the negotiation only may stay quiet in a helper's listing,
    // whose next step is the logon, as things stand.
    Clock::duration stepQuiet() const;

    // The probe's request after the negotiation (a second negotiation, or an echo) costs a server
    // nothing but a reply on a connection it holds already, unlike a logon: its answer is waited
    // for, from the request, kStepTimes times the slowest opening answer (a negotiation or such a
    // request) of the scan, no less than this and no more than kMostStepQuiet.
    static constexpr std::chrono::milliseconds kLeastFollowUpQuiet{1000};
    // A host answered the request after its negotiation, asked at `asked`, at `at`.
    void followUpAnswered(TimePoint asked, TimePoint at);
    Clock::duration followUpQuiet() const;

    // The slowest answers of the scan so far, of each kind of the opening.
    Clock::duration slowestNegotiation() const;
    Clock::duration slowestFollowUp() const;

private:
    // kStepTimes times the slowest answer, no less than `least` and no more than kMostStepQuiet.
    static Clock::duration stepTimes(Clock::duration slowest, std::chrono::milliseconds least);

    mutable std::mutex m_mutex;
    Clock::duration m_slowestNegotiation{0};
    Clock::duration m_slowestFollowUp{0};
    AnswerPatience m_negotiation;
    AnswerPatience m_listing;
};

} // namespace scanner
