// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>

class QWidget;

namespace widgets {

// Gives a widget of ours the role that assistive tools announce for it, where Qt would only guess
// from its class: a top-level window built on a plain QWidget is otherwise a "filler", not a
// window, and a bar of panels painted by ourselves a plain client area. Call it in the widget's
// constructor, before anything has asked for the widget's accessible interface; the widget's name,
// states and relations stay Qt's.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace widgets
