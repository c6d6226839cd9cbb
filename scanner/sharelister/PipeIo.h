// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The helper's side of the share-lister pipe: whole reads and writes on a blocking descriptor and
// the next request. Plain POSIX and the framing, no Qt, so that the helper and its test stand-in
// share it.

#include "scanner/sharelister/Framing.h"

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace sharelister {

inline bool readExactly(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

// Writes every byte, going on after signals; false when the descriptor takes no more.
inline bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += std::size_t(put);
    }
    return true;
}

// The next host name, or nothing at the end of the input or on a request that breaks the framing.
inline std::optional<std::string> readRequest(int fd) {
    char lengthBytes[4];
    if (!readExactly(fd, lengthBytes, sizeof lengthBytes))
        return std::nullopt;
    const std::uint32_t length = readU32(std::string_view(lengthBytes, 4), 0);
    if (length == 0 || length > kMaxHostNameBytes)
        return std::nullopt;
    std::string name(length, '\0');
    if (!readExactly(fd, name.data(), length))
        return std::nullopt;
    return name;
}

} // namespace sharelister
