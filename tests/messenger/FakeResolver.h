// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/core/NativeSocket.h"

#include <QByteArray>
#include <netdb.h>

// A resolver that knows no host: the lookup-failure path without asking the machine's DNS server,
// which lies outside this machine.
inline platform::LookupResult unknownHost(const QByteArray&) {
    platform::LookupResult result;
    result.code = EAI_NONAME;
    result.description = platform::resolverDescription(EAI_NONAME);
    return result;
}
