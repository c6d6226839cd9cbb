// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/TaskbarText.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace widgets {

namespace {

// Qt writes only the EWMH icon name; window managers that follow the ICCCM alone read WM_ICON_NAME.
// Its type is STRING (Latin-1) where the text allows, as the ICCCM asks, else UTF8_STRING, which
// such window managers widely read too.
void writeIconName(QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window->internalWinId())
        return;
    xcb_connection_t* connection = x11->connection();
    const QString text = window->windowIconText();
    QByteArray bytes = text.toLatin1();
    xcb_atom_t type = XCB_ATOM_STRING;
    if (QString::fromLatin1(bytes) != text) {
        static constexpr char utf8String[] = "UTF8_STRING";
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof utf8String - 1, utf8String),
                                  nullptr),
            &std::free);
        if (!reply)
            return;
        type = reply->atom;
        bytes = text.toUtf8();
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->internalWinId()), XCB_ATOM_WM_ICON_NAME,
                        type, 8, uint32_t(bytes.size()), bytes.constData());
    xcb_flush(connection);
}

// Follows the window's icon name onto every native window it gets: Qt makes one at the first show
// and may make a new one later.
class IconNameWriter : public QObject {
public:
    static constexpr char kName[] = "platform_iconNameWriter";

    explicit IconNameWriter(QWidget* window)
        : QObject(window)
        , m_window(window) {
        setObjectName(QLatin1String(kName));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && (event->type() == QEvent::WinIdChange || event->type() == QEvent::IconTextChange))
            writeIconName(m_window);
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

void setTaskbarText(QWidget* window, const QString& text) {
    if (QGuiApplication::platformName() == QLatin1String("xcb") &&
        !window->findChild<QObject*>(QLatin1String(IconNameWriter::kName), Qt::FindDirectChildrenOnly))
        new IconNameWriter(window);
    // Qt writes the EWMH icon name itself; the event this sends writes the ICCCM one.
    window->setWindowIconText(text);
}

} // namespace widgets
