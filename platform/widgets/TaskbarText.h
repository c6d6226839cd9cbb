// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace widgets {

// Makes `text` the program's text in the taskbar while the window keeps its own caption: the
// window's icon name, which the window system keeps apart from its caption (on X11 the ICCCM
// WM_ICON_NAME and the EWMH _NET_WM_ICON_NAME; desktops that show the icon name show it on the
// taskbar button or under the minimised window). Also what assistive tools read for the minimised
// window. Holds for every native window the widget gets from now on.
void setTaskbarText(QWidget* window, const QString& text);

} // namespace widgets
