// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace platform {

// What a reverse lookup found: the host's name, or none; and when none because the process ran
// short of descriptors or memory for the lookup, the error number of that shortage. Such an address
// may well have a name: it was not asked.
struct HostNameLookup {
    std::optional<QByteArray> name;
    int shortage = 0;

    HostNameLookup() = default;
    // A lookup that was made: the name, or none.
    HostNameLookup(std::optional<QByteArray> found)
        : name(std::move(found)) {}
    HostNameLookup(QByteArray found)
        : name(std::move(found)) {}
    HostNameLookup(std::nullopt_t) {}
    static HostNameLookup ranShort(int systemError) {
        HostNameLookup lookup;
        lookup.shortage = systemError;
        return lookup;
    }
    bool operator==(const HostNameLookup&) const = default;
};

// The host name of an IPv4 address by reverse lookup through the system resolver (hosts file
// first, then DNS), or nothing when the address has no name.
//
// `address` is in network byte order, as inet_addr gives it. INADDR_NONE (255.255.255.255) is never
// looked up. A resolver that merely echoes the address's own dotted text counts as no name. A
// lookup that could not be made for want of descriptors or memory says so (nameLookupShortage).
// Safe to call from many threads at once.
HostNameLookup lookUpHostName(quint32 address);

// What a forward lookup found: whether the name's addresses include the one asked about; and when
// that could not be told because the process ran short of descriptors or memory for the lookup,
// the error number of that shortage. Such a name may well lead to the address: it was not asked.
struct ForwardLookup {
    bool includesAddress = false;
    int shortage = 0;

    static ForwardLookup ranShort(int systemError) { return ForwardLookup{false, systemError}; }
    bool operator==(const ForwardLookup&) const = default;
};

// Whether the forward lookup of `name` (IPv4, hosts file first, then DNS) includes `address`
// (network byte order): whether the name a reverse lookup gave may stand for that address. A name
// that is itself an address in dotted text is taken as that address and not looked up. The lookup
// is bounded by the resolver's own timeout and attempts. A lookup that could not be made for want
// of descriptors or memory says so, as lookUpHostName does. Safe to call from many threads at once.
ForwardLookup nameIncludesAddress(const QByteArray& name, quint32 address);

} // namespace platform
