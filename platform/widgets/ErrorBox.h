// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

namespace widgets {

// The application's error box: a modal box with the application title as caption, the stop icon
// and one OK button.
//
// Its text is the message with a full stop appended when the message's last byte (in the 8-bit
// encoding) lies above '.', so "No address specified" gains one and "... (111)" or "... ." do not.
QString errorBoxText(const QString& message);

// Shows the box for a message and returns when the user has closed it.
//
// At most one box is open at a time, so that a storm of failures (a peer resetting connection
// after connection) can neither pile boxes up nor nest their event loops until the stack runs out.
// A failure that arises while the box is open is counted, not shown; when the box closes, one more
// box shows the last of them, with its text unchanged and, below it, how many there were
// (followedErrorsText). Events go on being handled while a box is open.
void showErrorBox(const QString& message);

// Shows the box for a message once the running event handler has returned: the one way failures
// found inside Qt's dispatch (socket notifications, for instance) reach the box, as values.
void showErrorBoxLater(const QString& message);

// The line below the text of the box that follows an open one: "3 more errors followed ...".
QString followedErrorsText(int count);

// Test seam: while a sink is set, the box is not shown and the sink receives caption and text.
using ErrorBoxSink = std::function<void(const QString& caption, const QString& text)>;
void setErrorBoxSink(ErrorBoxSink sink);

} // namespace widgets
