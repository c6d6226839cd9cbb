// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The helper's side of the share-lister pipe: whole reads and writes on a blocking descriptor and
// the next request. Plain POSIX and the framing, no Qt, so that the helper and its test stand-in
// share it.

#include "scanner/sharelister/Framing.h"

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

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

// The next request, or nothing at the end of the input or on a request that breaks the framing.
// The bytes read are wiped once decoded: the password lives on only in the request's Secret.
inline std::optional<Request> readRequest(int fd) {
    char header[kRequestHeaderBytes];
    if (!readExactly(fd, header, sizeof header))
        return std::nullopt;
    const std::optional<std::uint32_t> bodyBytes = requestBodyBytes(std::string_view(header, sizeof header));
    if (!bodyBytes)
        return std::nullopt;
    std::vector<char> body(*bodyBytes);
    std::optional<Request> request;
    if (readExactly(fd, body.data(), body.size()))
        request = decodeRequestBody(std::string_view(body.data(), body.size()));
    if (!body.empty())
        explicit_bzero(body.data(), body.size());
    return request;
}

} // namespace sharelister
