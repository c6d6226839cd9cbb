#pragma once

#include <QString>
#include <functional>

namespace platform {

// The application's error box: a modal box with the application title as caption, the stop icon
// and one OK button.
//
// Its text is the message with a full stop appended when the message's last byte (in the 8-bit
// encoding) lies above '.', so "No address specified" gains one and "... (111)" or "... ." do not.
QString errorBoxText(const QString& message);

// Shows the box for a message and returns when the user has closed it.
void showErrorBox(const QString& message);

// Test seam: while a sink is set, the box is not shown and the sink receives caption and text.
using ErrorBoxSink = std::function<void(const QString& caption, const QString& text)>;
void setErrorBoxSink(ErrorBoxSink sink);

} // namespace platform
