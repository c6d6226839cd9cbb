#include "TaskbarFlash.h"

#include <QApplication>
#include <QWindow>

namespace platform {

TaskbarFlash::~TaskbarFlash() = default;

void WindowAttentionFlash::flash(bool invert) {
    if (invert) {
        // Until cleared: the hint stays on the button, as a Windows flash step does.
        QApplication::alert(nullptr, 0);
        return;
    }
    // Qt offers no public call that withdraws an alert, but QWindow's own timed alert withdraws it
    // through this slot. Calling it also resets Qt's record of the alert, without which the next
    // alert would be ignored.
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows)
        QMetaObject::invokeMethod(window, "_q_clearAlert");
}

} // namespace platform
