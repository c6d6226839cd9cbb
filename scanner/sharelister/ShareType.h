// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What kind of resource a listed share is, as the server reports it. Plain C++ with no Qt, so that
// the share-lister helper, the pool and the scanner's tree all speak of it the same way.

#include <cstdint>

namespace sharelister {

enum class ShareType : std::uint8_t {
    Disk = 0,    // a folder
    Printer = 1, // a print queue
    Device = 2,  // a communication device
    Ipc = 3,     // the inter-process channel (IPC$)
};

inline constexpr ShareType kLastShareType = ShareType::Ipc;

} // namespace sharelister
