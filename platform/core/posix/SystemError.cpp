// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/SystemError.h"

#include <cstring>

namespace platform {

QString systemErrorText(int errorNumber) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return trimmedDescription(QString::fromLocal8Bit(text));
}

} // namespace platform
