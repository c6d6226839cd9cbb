// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/sharelister/ShareListing.h"

#include <QString>

namespace scanner {

// One probed host as a worker hands it to the display of its scan: the name it is shown by, its
// shares in the host's order, each with its type, and the scanned address the shares came from; or
// a host that wants a sign-in before it lists anything.
struct ProbedHost {
    QString name;
    sharelister::ShareListing shares;
    // In network byte order, as inet_addr gives it; 0 where no address is known.
    quint32 address = 0;
    // Whether the name's forward lookup includes the address: only then may the name stand for the
    // host where it is reached again (opening it, signing in to it); otherwise the address does.
    bool nameConfirmed = false;
    // The host lists its shares to no anonymous caller, nor to the password saved for it: it is
    // shown, without shares, as a host the user may sign in to.
    bool needsSignIn = false;
    bool operator==(const ProbedHost&) const = default;
};

} // namespace scanner
