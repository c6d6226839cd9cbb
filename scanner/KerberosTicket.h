// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's Kerberos ticket, as the system's Kerberos library keeps it in the default credential
// cache (KRB5CCNAME, else the configured default).

#include <QString>
#include <QStringList>
#include <optional>

namespace scanner {

// The principal a ticket was issued to and the realms it holds unexpired credentials for: its
// own realm, and those of the cross-realm and service tickets it holds.
struct KerberosTicket {
    QString principal;
    QStringList realms;
    bool operator==(const KerberosTicket&) const = default;
};

// The ticket in the default credential cache, or nothing when there is no cache, no principal or
// no unexpired credential. Reads the cache only: never asks a KDC.
std::optional<KerberosTicket> readKerberosTicket();

} // namespace scanner
