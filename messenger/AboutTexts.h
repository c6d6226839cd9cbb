// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace messenger {

// The texts of the two information boxes of the Help menu.
QString aboutProgramText();
QString aboutAuthorText(const QString& contactEmail);

} // namespace messenger
