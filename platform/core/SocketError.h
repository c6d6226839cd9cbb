// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {

// The failure texts of the socket layer. They keep the wording of the Windows socket components
// that the messenger's users know, on every system; only the codes and descriptions are the
// running system's own.

// "Windows socket error: <description> (<code>), on API '<call>'".
QString socketErrorText(const QString& description, int code, const char* call);

// The same text for a failed system call: the system's description of the error number.
QString systemCallErrorText(int errorNumber, const char* call);

// The same text for a failed host lookup: the resolver's own code and description.
QString lookupErrorText(int resolverCode, const QString& resolverDescription);

// "Asynchronous socket error <code>": a connection attempt or an accepted connection failed.
QString asynchronousErrorText(int errorNumber);

QString noAddressText();
QString cannotCreateSocketText();

} // namespace platform
