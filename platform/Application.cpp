// SPDX-License-Identifier: GPL-3.0-or-later
#include "Application.h"

#include "Error.h"
#include "ErrorBox.h"

namespace platform {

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
        showErrorBox(messageOf(e));
    }
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showErrorBox(messageOf(e));
    }
    return true;
}

} // namespace platform
