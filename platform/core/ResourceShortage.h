// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// Whether a system error number says that the process or the system ran short of something a call
// needed, rather than that its peer or its input failed: descriptors (EMFILE, ENFILE), buffer space
// (ENOBUFS), memory (ENOMEM), or processes, threads or local ports (EAGAIN). What failed this way
// may succeed later or with more room; its failure says nothing about the host it was for.
bool isResourceShortage(int systemError);

// The error number of the shortage behind a failed name lookup (getaddrinfo, getnameinfo): ENOMEM
// for EAI_MEMORY, and for EAI_SYSTEM the error number read right after the call (`systemError`)
// when it is a shortage of descriptors, buffers or memory. 0 for a lookup that succeeded (status 0)
// or failed for any other reason (no name, no answer from the name server, ...).
int nameLookupShortage(int status, int systemError);

// The shortage that keeps the process from having one more descriptor right now (a socket, opened
// and closed at once), or 0 when it can. For failures that hide their cause: once its configuration
// is loaded, the system resolver turns a lookup that could not open the hosts file or its socket
// into "try again" (EAI_AGAIN, errno cleared), as if the name server had not answered.
int descriptorShortageNow();

} // namespace platform
