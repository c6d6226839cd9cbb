// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <chrono>
#include <memory>
#include <xcb/xcb.h>

// A private X server for the run of one test, so that no other test's windows take the keyboard
// focus from ours and no window of ours stays on a shared display. Stopped with the object.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; } // ":N"
    QString errorString() const { return m_error; }

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};

// Does to the top-level windows of a program what a user and a window manager would: finds them,
// gives one the keyboard focus, types keys (through the XTEST extension, as a keyboard would), and
// asks a window to close the way a window's close button does (WM_DELETE_WINDOW).
class X11Driver {
public:
    explicit X11Driver(const QString& display);
    ~X11Driver();
    X11Driver(const X11Driver&) = delete;
    X11Driver& operator=(const X11Driver&) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // The mapped top-level windows that carry the process id (_NET_WM_PID).
    QList<xcb_window_t> windowsOf(qint64 pid);
    // Waits until the process shows at least one window; its windows then, or none at the timeout.
    QList<xcb_window_t> waitForWindowsOf(qint64 pid, std::chrono::milliseconds timeout);
    // The process ids of every mapped top-level window.
    QList<qint64> windowOwners();

    // The class part of WM_CLASS, which docks match against a desktop entry's StartupWMClass.
    QString windowClass(xcb_window_t window);

    // Gives the window the keyboard; false when the server has not given it within the time.
    bool focus(xcb_window_t window, std::chrono::milliseconds timeout);
    void typeKey(xcb_keysym_t keysym);
    void requestClose(xcb_window_t window);

private:
    struct TopLevel {
        xcb_window_t id;
        qint64 pid;
    };
    QList<TopLevel> topLevels();
    void sync(); // a round trip, so that the server has handled every request sent before
    xcb_atom_t atom(const char* name);
    qint64 pidOf(xcb_window_t window);
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};
