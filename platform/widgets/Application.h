// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace widgets {

// The title of the application: the caption of its error box. It is kept here rather than as Qt's
// display name, which the X11 platform would append to every window caption.
QString applicationTitle();
void setApplicationTitle(const QString& title);

// Runs a piece of code whose failure belongs in the error box (a create handler, for instance):
// an escaping exception is shown there and the caller goes on.
void runGuarded(const std::function<void()>& body);

// The application object of both programs. An exception that escapes any event handler, socket
// notification or queued call ends that handler, is shown in the error box, and the program goes
// on with the next event.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace widgets
