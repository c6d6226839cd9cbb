// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a share-lister helper logs on to the host it lists, and what the scanner asks it to list.

#include "scanner/sharelister/Secret.h"

#include <QString>
#include <cstdint>

namespace sharelister {

enum class LogonKind : std::uint8_t {
    Anonymous = 0, // no account: the host lists to anybody, or maps the caller to its guest
    Kerberos = 1,  // the user's ticket; the target must be a name the ticket's realm serves
    Password = 2,  // an account and its password, from the keyring or typed in by the user
};

struct SignIn {
    LogonKind kind = LogonKind::Anonymous;
    QString user;    // Kerberos: the ticket's principal; Password: the account name
    QString domain;  // Password only; empty for a host's own accounts
    Secret password; // Password only
};

// One listing the scanner asks for.
struct ListingRequest {
    // The host the helper connects to: a name only where the name is confirmed to be the scanned
    // address (Kerberos needs one), otherwise the dotted address.
    QString target;
    SignIn signIn;
};

} // namespace sharelister
