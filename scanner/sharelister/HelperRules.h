// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The share-lister helper's own decisions, apart from the SMB client library's calls: the address
// it asks, when it asks once more over the first dialect, and how it names what the server lists.
// Plain C++ without Qt, as the helper is.

#include "scanner/sharelister/ShareType.h"

#include <optional>
#include <string>
#include <string_view>

namespace sharelister {

// The smb:// address of a host's share list. The library decodes %XX, so any byte that could end
// or split the host part travels encoded; letters, digits, '-', '.' and '_' travel as they are.
std::string shareListUrl(std::string_view hostName);

// Whether a listing that failed with this error over SMB2 and newer is asked once more over SMB1's
// NT1 dialect: a host that speaks only SMB1 ends the connection at the negotiation.
bool retriesOverFirstDialect(int error);

// The type of an entry of a server's listing (the library's SMBC_* entry type); nothing for an
// entry that is not a share.
std::optional<ShareType> shareTypeOf(unsigned entryType);

} // namespace sharelister
