// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What listing one host's shares gives the scanner: the shares, each with its type, or why there
// are none to show.

#include "scanner/sharelister/ShareType.h"

#include <QList>
#include <QString>
#include <optional>

namespace sharelister {

// One share of a host's listing.
struct ListedShare {
    QString name;
    ShareType type = ShareType::Disk;
    bool operator==(const ListedShare&) const = default;
};
using ShareListing = QList<ListedShare>;

// Why a host could not be listed.
enum class FailureReason {
    Refused,         // the host turned the connection away
    AccessDenied,    // the host answered, but does not list its shares to this logon
    NoAnswer,        // the host could not be reached, or did not answer in time (the helper's
                     // deadline passed included)
    ProtocolFailure, // the host answered, but the SMB conversation failed (logon, dialect, reset)
    HelperCrashed,   // the helper died or answered what is not a reply
    NotAsked,        // nobody asked the host: the name cannot be sent or no helper could be started
    Cancelled,       // the pool was shut down before the listing was done
};

struct ListingFailure {
    FailureReason reason = FailureReason::NotAsked;
    int systemError = 0; // the error number behind it (errno values), 0 when there is none
    bool operator==(const ListingFailure&) const = default;
};

// A listing's outcome: the host's shares in the server's order, every type included, or the reason
// it failed. A listed host may have no share at all.
struct ListingResult {
    ShareListing shares;                   // empty when failed
    std::optional<ListingFailure> failure; // set exactly when the host could not be listed

    static ListingResult listed(ShareListing shares) { return {std::move(shares), std::nullopt}; }
    static ListingResult failed(FailureReason reason, int systemError = 0) {
        return {{}, ListingFailure{reason, systemError}};
    }

    bool isListed() const { return !failure; }
    bool operator==(const ListingResult&) const = default;
};

// The reason for an error number the helper reports for its host.
FailureReason failureReasonOf(int systemError);

} // namespace sharelister
