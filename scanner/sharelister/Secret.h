// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A password on its way from the keyring or the sign-in dialog to a share-lister helper. Plain C++
// with no Qt, so that the helper holds its copy the same way. The bytes are never shared between
// copies and are overwritten before their memory is given back, so that a password does not linger
// in freed memory once a host is done.

#include <cstddef>
#include <string.h>
#include <string_view>
#include <utility>
#include <vector>

namespace sharelister {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view bytes)
        : m_bytes(bytes.begin(), bytes.end()) {}
    Secret(const Secret& other)
        : m_bytes(other.m_bytes) {}
    Secret(Secret&& other) noexcept
        : m_bytes(std::move(other.m_bytes)) {
        other.m_bytes.clear();
    }
    Secret& operator=(Secret other) noexcept {
        wipe();
        m_bytes.swap(other.m_bytes);
        return *this;
    }
    ~Secret() { wipe(); }

    std::string_view view() const { return {m_bytes.data(), m_bytes.size()}; }
    bool empty() const { return m_bytes.empty(); }
    std::size_t size() const { return m_bytes.size(); }

    // Overwrites the bytes and forgets them.
    void wipe() {
        if (!m_bytes.empty())
            explicit_bzero(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
    }

private:
    std::vector<char> m_bytes;
};

} // namespace sharelister
