// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

class QMessageBox;

namespace widgets {

// The information box: caption "Information", the information icon, the text and one "OK" button,
// application-modal and centred on the screen rather than over the active window.
std::unique_ptr<QMessageBox> createInformationBox(const QString& text);

// Shows the information box and returns when the user has closed it.
void showInformationBox(const QString& text);

} // namespace widgets
