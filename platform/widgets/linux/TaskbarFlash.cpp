// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/TaskbarFlash.h"

#include <QApplication>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace widgets {

TaskbarFlash::~TaskbarFlash() = default;

namespace {

// The ICCCM WM_HINTS property: nine 32-bit fields, the first holding the flags.
constexpr int kWmHintsFields = 9;
constexpr uint32_t kUrgencyHint = 1u << 8;

void setUrgency(xcb_connection_t* connection, xcb_window_t window, bool urgent) {
    uint32_t hints[kWmHintsFields] = {};
    const auto cookie =
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kWmHintsFields);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (reply && reply->format == 32) {
        const int fields = qMin(xcb_get_property_value_length(reply.get()) / 4, kWmHintsFields);
        const auto* value = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        std::copy(value, value + fields, hints);
    }
    hints[0] = urgent ? (hints[0] | kUrgencyHint) : (hints[0] & ~kUrgencyHint);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        kWmHintsFields, hints);
}

// Qt's own alert cannot be withdrawn through a public call, so on X11 the hint is set directly.
bool flashOnX11(bool invert) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->isVisible() && (window->type() == Qt::Window || window->type() == Qt::Dialog))
            setUrgency(x11->connection(), xcb_window_t(window->winId()), invert);
    }
    // A round trip, so that the hint is in place before anything else looks at the window.
    std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
    return true;
}

} // namespace

void WindowAttentionFlash::flash(bool invert) {
    if (flashOnX11(invert))
        return;
    if (invert)
        QApplication::alert(nullptr, 0);
}

} // namespace widgets
