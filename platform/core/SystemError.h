// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {

// The system's description of an error number as the failure texts show it, trimmed as below.
QString systemErrorText(int errorNumber);

// A system description as the failure texts show it: trailing blanks, line breaks and full stops
// are dropped, so that the error box's own full stop does not double one.
QString trimmedDescription(QString description);

} // namespace platform
