// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/TaskbarFlash.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

// The real flash step on an X server, read back through a connection of the test's own: the
// urgency hint of the window's WM_HINTS, which taskbars show.
class TestTaskbarFlash : public QObject {
    Q_OBJECT
private:
    xcb_connection_t* connection = nullptr;

    // The window's WM_HINTS flags, or -1 when it has none.
    qint64 hintFlags(xcb_window_t window) {
        const auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9);
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, cookie, nullptr), &std::free);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return -1;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

    bool urgent(xcb_window_t window) { return hintFlags(window) >= 0 && (hintFlags(window) & (1 << 8)); }

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
        connection = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(connection));
    }

    void cleanupTestCase() {
        if (connection)
            xcb_disconnect(connection);
    }

    void stepsAlternateBetweenAttentionAndNormal() {
        QWidget window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto id = xcb_window_t(window.windowHandle()->winId());
        const qint64 before = hintFlags(id);
        QVERIFY(!urgent(id));

        widgets::WindowAttentionFlash flash;
        flash.flash(false);
        QVERIFY(!urgent(id));
        flash.flash(true);
        QVERIFY(urgent(id));
        flash.flash(true); // a step while asking already keeps asking
        QVERIFY(urgent(id));
        flash.flash(false);
        QVERIFY(!urgent(id));
        QCOMPARE(hintFlags(id), before); // the other hints that Qt set stay as they were
        flash.flash(true);
        QVERIFY(urgent(id));
    }
};

PLATFORM_TEST_MAIN(TestTaskbarFlash)
#include "tst_taskbarflash.moc"
