// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/SocketError.h"

#include "platform/core/SystemError.h"

namespace platform {

QString socketErrorText(const QString& description, int code, const char* call) {
    return QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
        .arg(trimmedDescription(description))
        .arg(code)
        .arg(QLatin1String(call));
}

QString systemCallErrorText(int errorNumber, const char* call) {
    return socketErrorText(systemErrorText(errorNumber), errorNumber, call);
}

QString lookupErrorText(int resolverCode, const QString& resolverDescription) {
    return socketErrorText(resolverDescription, resolverCode, "ASync Lookup");
}

QString asynchronousErrorText(int errorNumber) {
    return QStringLiteral("Asynchronous socket error %1").arg(errorNumber);
}

QString noAddressText() {
    return QStringLiteral("No address specified");
}

QString cannotCreateSocketText() {
    return QStringLiteral("Can't create new socket");
}

} // namespace platform
