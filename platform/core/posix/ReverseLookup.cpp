// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/ReverseLookup.h"

#include "platform/core/ResourceShortage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {

namespace {

// The shortage behind a failed lookup, or 0 for a lookup that was made and found nothing. The
// resolver says so plainly only on its first call; later such a lookup reads as "try again", so a
// failed lookup also asks whether the process could have had a descriptor for it.
int lookupShortage(int status, int systemError) {
    const int shortage = nameLookupShortage(status, systemError);
    return shortage != 0 ? shortage : descriptorShortageNow();
}

} // namespace

HostNameLookup lookUpHostName(quint32 address) {
    if (address == INADDR_NONE)
        return std::nullopt;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;

    // getnameinfo is reentrant, unlike gethostbyaddr; NI_NAMEREQD turns "no name" into a failure
    // instead of the numeric text. Every failure of the lookup itself (EAI_NONAME, EAI_AGAIN from an
    // unreachable server, ...) means the same to the caller: no name. A lookup that could not open
    // the hosts file or the resolver's socket, or allocate, was not made: that is said.
    char name[NI_MAXHOST];
    errno = 0;
    const int status =
        getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, name, sizeof name, nullptr, 0, NI_NAMEREQD);
    if (status != 0) {
        if (const int shortage = lookupShortage(status, errno))
            return HostNameLookup::ranShort(shortage);
        return std::nullopt;
    }

    char dotted[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted) && qstrcmp(name, dotted) == 0)
        return std::nullopt;
    if (name[0] == '\0')
        return std::nullopt;
    return QByteArray(name);
}

ForwardLookup nameIncludesAddress(const QByteArray& name, quint32 address) {
    if (name.isEmpty() || name.contains('\0') || address == INADDR_NONE)
        return {};
    in_addr numeric{};
    if (inet_pton(AF_INET, name.constData(), &numeric) == 1)
        return {numeric.s_addr == address};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    errno = 0;
    const int status = getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (status != 0) {
        if (const int shortage = lookupShortage(status, errno))
            return ForwardLookup::ranShort(shortage);
        return {};
    }
    bool included = false;
    for (const addrinfo* a = list; a && !included; a = a->ai_next)
        included =
            a->ai_family == AF_INET && reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == address;
    freeaddrinfo(list);
    return {included};
}

} // namespace platform
