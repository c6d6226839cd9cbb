// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the scanner logs on to a host it lists: with the user's Kerberos ticket where the ticket's
// realm serves the host, otherwise anonymously.

#include "scanner/KerberosTicket.h"
#include "scanner/sharelister/SignIn.h"

#include <QString>
#include <optional>

namespace scanner {

// Whether a host name lies in a realm: it ends with "." and the realm, in any case, after a label
// of its own (a trailing dot of a fully qualified name aside). The realm's own name does not.
bool liesInRealm(const QString& hostName, const QString& realm);

// The realm of `ticket` that serves `hostName`, or nothing.
std::optional<QString> realmServing(const QString& hostName, const std::optional<KerberosTicket>& ticket);

// What a host is listed as. A host whose name is confirmed (its forward lookup includes the
// scanned address) and lies in a realm of the ticket is listed by that name with the ticket:
// Kerberos needs the name a service principal is registered under, never an address. Every other
// host is listed anonymously at its scanned address, as the name of an unconfirmed host is only
// its own claim and may lead elsewhere.
sharelister::ListingRequest listingRequestFor(const QString& address, const QString& hostName, bool nameConfirmed,
                                              const std::optional<KerberosTicket>& ticket);

} // namespace scanner
