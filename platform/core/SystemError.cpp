// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/SystemError.h"

namespace platform {

QString trimmedDescription(QString description) {
    while (!description.isEmpty() && (description.back().isSpace() || description.back() == QLatin1Char('.')))
        description.chop(1);
    return description;
}

} // namespace platform
