// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/ResourceShortage.h"

#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool isResourceShortage(int systemError) {
    switch (systemError) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EAGAIN:
        return true;
    default:
        return false;
    }
}

int nameLookupShortage(int status, int systemError) {
    if (status == EAI_MEMORY)
        return ENOMEM;
    // The resolver's own "try again" is EAI_AGAIN, never EAI_SYSTEM with EAGAIN; an EAGAIN left in
    // errno beside EAI_SYSTEM comes from somewhere else and is not taken for a shortage.
    if (status == EAI_SYSTEM && systemError != EAGAIN && isResourceShortage(systemError))
        return systemError;
    return 0;
}

int descriptorShortageNow() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    const int error = errno;
    return isResourceShortage(error) ? error : 0;
}

} // namespace platform
