// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/install/X11Driver.h"

#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <xcb/xtest.h>

PrivateXServer::PrivateXServer() {
    // The tests' X server writes its display number to standard output once it accepts clients.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(QStringLiteral(QUORREL_TEST_X_SERVER), {QStringLiteral("1"), QStringLiteral("1024x768x24")});
    if (!m_server.waitForStarted()) {
        m_error = QStringLiteral("Xvfb: ") + m_server.errorString();
        return;
    }
    QByteArray printed;
    QElapsedTimer timer;
    timer.start();
    while (!printed.contains('\n') && timer.elapsed() < 20000 && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(200);
        printed += m_server.readAllStandardOutput();
    }
    if (!printed.contains('\n')) {
        m_error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(printed.trimmed());
}

PrivateXServer::~PrivateXServer() {
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

X11Driver::X11Driver(const QString& display) {
    int screenNumber = 0;
    m_connection = xcb_connect(display.toLatin1().constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
}

X11Driver::~X11Driver() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

xcb_atom_t X11Driver::atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

qint64 X11Driver::pidOf(xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    qint64 pid = 0;
    if (reply && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const quint32*>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

QList<X11Driver::TopLevel> X11Driver::topLevels() {
    QList<TopLevel> found;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            found.append({children[i], pidOf(children[i])});
        std::free(attributes);
    }
    std::free(tree);
    return found;
}

QList<qint64> X11Driver::windowOwners() {
    QList<qint64> owners;
    for (const TopLevel& window : topLevels())
        owners.append(window.pid);
    return owners;
}

QList<xcb_window_t> X11Driver::windowsOf(qint64 pid) {
    QList<xcb_window_t> windows;
    for (const TopLevel& window : topLevels()) {
        if (window.pid == pid)
            windows.append(window.id);
    }
    return windows;
}

QList<xcb_window_t> X11Driver::waitForWindowsOf(qint64 pid, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const QList<xcb_window_t> windows = windowsOf(pid);
        if (!windows.isEmpty() || timer.elapsed() > timeout.count())
            return windows;
        QThread::msleep(50);
    }
}

QString X11Driver::windowClass(xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    QString result;
    if (reply) {
        // Two NUL-terminated strings: the instance, then the class.
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        result = QString::fromLatin1(value.split('\0').value(1));
    }
    std::free(reply);
    return result;
}

void X11Driver::sync() {
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool X11Driver::focus(xcb_window_t window, std::chrono::milliseconds timeout) {
    // The server refuses the focus to a window that is not viewable yet; asked again until it holds.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const bool focused = reply && reply->focus == window;
        std::free(reply);
        if (focused)
            return true;
        if (timer.elapsed() > timeout.count())
            return false;
        QThread::msleep(20);
    }
}

xcb_keycode_t X11Driver::keycodeOf(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
    xcb_keycode_t keycode = 0;
    if (mapping) {
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int i = 0; i < count && !keycode; ++i) {
            if (keysyms[i * mapping->keysyms_per_keycode] == keysym)
                keycode = xcb_keycode_t(setup->min_keycode + i);
        }
    }
    std::free(mapping);
    return keycode;
}

void X11Driver::typeKey(xcb_keysym_t keysym) {
    const xcb_keycode_t keycode = keycodeOf(keysym);
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void X11Driver::requestClose(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    sync();
}
