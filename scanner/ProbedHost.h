// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/sharelister/ShareListing.h"

#include <QString>

namespace scanner {

// One probed host as a worker hands it to the display of its scan: the name it is shown by and its
// shares in the host's order, each with its type.
struct ProbedHost {
    QString name;
    sharelister::ShareListing shares;
    bool operator==(const ProbedHost&) const = default;
};

} // namespace scanner
