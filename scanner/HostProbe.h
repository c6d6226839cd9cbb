// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/core/PortCheck.h"
#include "platform/core/ReverseLookup.h"
#include "scanner/KerberosTicket.h"
#include "scanner/ProbedHost.h"
#include "scanner/ScanThread.h"
#include "scanner/sharelister/ShareListing.h"
#include "scanner/sharelister/SignIn.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

namespace scanner {

// The text that stands for "no name": a host whose looked-up name is this very text is treated
// like a host without one.
extern const char* const kUnknownHostName;

// What a probe asks of the world. The program uses the network; the tests put fakes in its place.
struct ProbeServices {
    // The name of an address (network byte order), or nothing, or the shortage that kept the lookup
    // from being made; never asked for INADDR_NONE.
    std::function<platform::HostNameLookup(quint32 address)> lookUpHostName;
    // Whether a host answers on the SMB port at its scanned address (network byte order), or the
    // shortage that kept the check from being made. Asked once per host, before its first listing;
    // unset, every host is taken as answering.
    std::function<platform::PortAnswer(quint32 address)> smbPortAnswers;
    // The shares of a host, in the host's order, or why the host cannot be listed, logging on as the
    // request says. The request's target is the scanned address (dotted IPv4 text), or the
    // confirmed name of a host listed with the user's Kerberos ticket (LogonChoice.h), or the
    // server a saved password is for (signInServer).
    std::function<sharelister::ListingResult(const sharelister::ListingRequest& request)> listShares;
    // Whether the forward lookup of a name includes the address (network byte order), or the
    // shortage that kept the lookup from being made; unset, no name is taken as confirmed.
    std::function<platform::ForwardLookup(const QByteArray& name, quint32 address)> confirmName;
    // The user's Kerberos ticket, or nothing; unset, every host is listed anonymously.
    std::function<std::optional<KerberosTicket>()> kerberosTicket;
    // Told that a listing with the ticket in a realm went unanswered (its KDC is taken not to
    // answer): the ticket then leaves that realm out for the rest of the scan. Unset, nothing is
    // remembered.
    std::function<void(const QString& realm)> realmUnanswered;
    // A password logon saved for a server (a host's confirmed name, or its dotted address), or
    // nothing; unset, none is looked for, and a host that refuses anonymous callers is shown as one
    // that needs a sign-in.
    std::function<std::optional<sharelister::SignIn>(const QString& server)> savedSignIn;
};

// The server a host's passwords are saved for: its name where the forward lookup confirmed it,
// otherwise its scanned address, dotted.
QString signInServer(const QString& name, quint32 address, bool nameConfirmed);

// The host name of an address, or kUnknownHostName when it has none. When the lookup could not be
// made for want of descriptors or memory, `shortage` (if given) receives the error number.
QByteArray ResolveHostName(quint32 Address, const ProbeServices& services, int* shortage = nullptr);

// One worker's probe, on its own thread: the name, the shares, and the display of a host that has
// at least one share. Only an address with a name that answers on the SMB port (checked once, before
// the first listing) is listed, and at that address, whatever the name says: a reverse answer is
// the host's own claim, and may name another computer, the scanning machine itself or an address
// outside the range. The one exception is a host whose name lies in a realm of the user's Kerberos
// ticket and whose forward lookup gives the scanned address back: it is listed by that name with
// the ticket (Kerberos needs the name); if that listing goes unanswered or fails its logon, the host
// is asked again anonymously at its address. A host that refuses to list its shares to that logon
// is asked again with the password saved for it, if any; if it still refuses, it is shown as
// needing a sign-in. The name is what the host is shown by. A lookup, port check or listing that
// the process ran short of descriptors, memory or processes for is reported once per scan
// (ScanDisplay); a forward lookup that ran short leaves the name unconfirmed and the host at its
// address.
void ProbeHost(TScanThread& worker, const ProbeServices& services);

// Shows the worker's host on the display of its scan, unless a newer scan has begun; on the main
// thread, by hand-over.
void ShowResults(TScanThread& worker, const ProbedHost& host);

// Whether the host at `address` (network byte order) answers an SMB negotiation, waited for as the
// calling worker's scan's pace says (the longest wait outside a scan); or the error number of the
// shortage of descriptors, memory or local ports that kept the check from being made.
platform::PortAnswer answersOnSmbPort(quint32 address);

// The probe as the dispatch runs it, bound to a set of services.
HostProbe hostProbe(ProbeServices services);

// Signing in to one host from the window: its listing as a given logon (the probe's own listing,
// without a port check), made off the GUI thread, and the keyring a password the user asks to
// remember goes to.
struct SignInServices {
    std::function<sharelister::ListingResult(const sharelister::ListingRequest& request)> listShares;
    std::function<bool(const QString& server, const QString& user, const QString& domain,
                       const sharelister::Secret& password)>
        savePassword;
};

// The program's probe and its sign-in, sharing one pool of helpers and the desktop's keyring.
struct OrliskServices {
    HostProbe probe;
    ProbeServices probeServices; // what the probe is bound to
    SignInServices signIn;
};
OrliskServices orliskServices();

// The program's probe: reverse lookup through the system resolver, then, for a named host that
// accepts connections on the SMB port, a listing by one of a pool of share-lister helpers that
// lives as long as the probe and ends its helpers when the application quits.
HostProbe orliskHostProbe();

} // namespace scanner
