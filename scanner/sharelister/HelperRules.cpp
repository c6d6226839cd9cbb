// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/sharelister/HelperRules.h"

#include <cerrno>
#include <libsmbclient.h>

namespace sharelister {

std::string shareListUrl(std::string_view hostName) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "smb://";
    for (const unsigned char c : hostName) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_') {
            url.push_back(char(c));
        } else {
            url.push_back('%');
            url.push_back(hex[c >> 4]);
            url.push_back(hex[c & 15]);
        }
    }
    url.push_back('/');
    return url;
}

bool retriesOverFirstDialect(int error) {
    return error == ECONNABORTED || error == ECONNRESET;
}

// A server's listing holds its shares only; anything else would not be a share name.
std::optional<ShareType> shareTypeOf(unsigned entryType) {
    switch (entryType) {
    case SMBC_FILE_SHARE:
        return ShareType::Disk;
    case SMBC_PRINTER_SHARE:
        return ShareType::Printer;
    case SMBC_COMMS_SHARE:
        return ShareType::Device;
    case SMBC_IPC_SHARE:
        return ShareType::Ipc;
    default:
        return std::nullopt;
    }
}

} // namespace sharelister
