// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/Error.h"

namespace platform {

QString messageOf(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Error*>(&e))
        return own->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace platform
