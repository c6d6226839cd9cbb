// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/Application.h"

#include "platform/core/Error.h"
#include "platform/widgets/ErrorBox.h"

namespace widgets {

namespace {
QString& title() {
    static QString t;
    return t;
}
} // namespace

QString applicationTitle() {
    return title();
}

void setApplicationTitle(const QString& t) {
    title() = t;
}

void runGuarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        showErrorBox(platform::messageOf(e));
    }
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showErrorBox(platform::messageOf(e));
    }
    return true;
}

} // namespace widgets
