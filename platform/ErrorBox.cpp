#include "ErrorBox.h"

#include "Application.h"
#include "Error.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {
ErrorBoxSink& sink() {
    static ErrorBoxSink s;
    return s;
}
} // namespace

QString errorBoxText(const QString& message) {
    const QByteArray bytes = message.toUtf8();
    if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > static_cast<unsigned char>('.'))
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(const QString& message) {
    const QString caption = applicationTitle();
    const QString text = errorBoxText(message);
    if (sink()) {
        sink()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void setErrorBoxSink(ErrorBoxSink s) {
    sink() = std::move(s);
}

QString messageOf(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Error*>(&e))
        return own->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace platform
