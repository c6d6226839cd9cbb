// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/core/PortCheck.h"

#include <QByteArray>
#include <QByteArrayView>

namespace scanner {

// The opening request of every SMB client: a negotiation that offers the SMB1 dialect "NT LM 0.12"
// and SMB2 ("SMB 2.002", and "SMB 2.???" for any newer). Servers of every generation answer it.
QByteArray smbNegotiateRequest();

// What follows a host's answer to that negotiation, read so far: the next request a client sends
// on, so that a host that answers the negotiation and then stalls shows before a share-lister helper
// waits on it. Once the answer's session message is whole:
// - an SMB2 answer that asks for a second negotiation (dialect 0x02FF, what current servers answer)
//   gets that negotiation, which every SMB2 server answers;
// - an SMB2 answer that settled a dialect gets an SMB2 echo, and an SMB1 answer an SMB1 echo: a
//   server answers it or ends the connection (an echo before a logon may be refused that way);
// - anything else (not an SMB answer, more than one message) is taken as the answer: the helper's
//   own conversation judges such a host as before.
platform::FollowUp smbNegotiationFollowUp(QByteArrayView answer);

} // namespace scanner
