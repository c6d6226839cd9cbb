// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace platform {

// The host name of an IPv4 address by reverse lookup through the system resolver (hosts file
// first, then DNS), or nothing when the address has no name.
//
// `address` is in network byte order, as inet_addr gives it. INADDR_NONE (255.255.255.255) is never
// looked up. A resolver that merely echoes the address's own dotted text counts as no name.
// Safe to call from many threads at once.
std::optional<QByteArray> lookUpHostName(quint32 address);

// Whether the forward lookup of `name` (IPv4, hosts file first, then DNS) includes `address`
// (network byte order): whether the name a reverse lookup gave may stand for that address. A name
// that is itself an address in dotted text is taken as that address and not looked up. The lookup
// is bounded by the resolver's own timeout and attempts. Safe to call from many threads at once.
bool nameIncludesAddress(const QByteArray& name, quint32 address);

} // namespace platform
