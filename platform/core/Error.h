// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// A failure that ends the running handler and is shown in the application's error box.
// Every failure text of both programs travels in one of these.
class Error : public std::exception {
public:
    explicit Error(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The message an escaped exception shows: our own text, or the library's.
QString messageOf(const std::exception& e);

} // namespace platform
