// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/ErrorBox.h"

#include "platform/core/Error.h"
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <utility>

namespace widgets {

namespace {
ErrorBoxSink& sink() {
    static ErrorBoxSink s;
    return s;
}

// The box now open, and what failed while it was.
struct OpenBox {
    bool open = false;
    int followed = 0;
    QString lastFollowing;
};

OpenBox& openBox() {
    static OpenBox box;
    return box;
}

void present(const QString& message, int followed) {
    const QString caption = applicationTitle();
    const QString text = errorBoxText(message);
    if (sink()) {
        sink()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    if (followed > 0)
        box.setInformativeText(followedErrorsText(followed));
    box.exec();
}
} // namespace

QString errorBoxText(const QString& message) {
    const QByteArray bytes = message.toUtf8();
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > static_cast<unsigned char>('.'))
        return message + QLatin1Char('.');
    return message;
}

QString followedErrorsText(int count) {
    if (count == 1)
        return QStringLiteral("1 more error followed while the box was open; this is the last of them.");
    return QStringLiteral("%1 more errors followed while the box was open; this is the last of them.").arg(count);
}

void showErrorBox(const QString& message) {
    OpenBox& state = openBox();
    if (state.open) {
        ++state.followed;
        state.lastFollowing = message;
        return;
    }
    state.open = true;
    const auto closed = qScopeGuard([&state] { state.open = false; });
    present(message, 0);
    while (state.followed > 0) {
        const int followed = std::exchange(state.followed, 0);
        present(std::exchange(state.lastFollowing, {}), followed);
    }
}

void showErrorBoxLater(const QString& message) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [message] { showErrorBox(message); }, Qt::QueuedConnection);
}

void setErrorBoxSink(ErrorBoxSink s) {
    sink() = std::move(s);
}

} // namespace widgets
