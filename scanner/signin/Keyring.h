// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/sharelister/Secret.h"
#include "scanner/sharelister/SignIn.h"

#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace scanner {

// An account saved for an SMB server in the desktop's keyring, without its password.
struct SavedAccount {
    QString server; // as saved; hosts match it whatever the letter case
    QString user;
    QString domain; // as saved, empty for a host's own accounts
    quint64 modified = 0;
    bool operator==(const SavedAccount&) const = default;
};

// The passwords that the desktop's keyring (the Secret Service on the session bus) holds for SMB
// servers, saved the way a GNOME file manager saves smb:// passwords: schema
// org.gnome.keyring.NetworkPassword with the attributes protocol "smb", server, user and domain.
//
// It never asks the user: a keyring that is locked, a session without the service and a service
// that does not answer within the patience all give nothing, as if no password were saved. Calls
// block their thread for at most about the patience each; make them off the GUI thread. They may
// come from several threads at once.
class Keyring {
public:
    static constexpr std::chrono::milliseconds kPatience{1500};

    explicit Keyring(std::chrono::milliseconds patience = kPatience);

    // Every unlocked SMB account saved, in one search, without the passwords.
    QList<SavedAccount> savedAccounts() const;
    // The password saved for exactly this account, or nothing.
    std::optional<sharelister::Secret> password(const SavedAccount& account) const;
    // Saves a password for an account of a server with the same schema and attributes, so that the
    // file manager finds it too, under a label like the file manager's ("user@server"). Only into
    // an unlocked keyring: false, and nothing saved, when it is locked or not there.
    bool save(const QString& server, const QString& user, const QString& domain,
              const sharelister::Secret& password) const;

private:
    std::chrono::milliseconds m_patience;
};

// The accounts of one scan: the keyring is searched once, at the first host that needs a password,
// and a password is fetched only for a host that needs one. Safe to share between the workers.
class SavedSignIns {
public:
    explicit SavedSignIns(std::shared_ptr<const Keyring> keyring);

    // A password logon for a server (a host's confirmed name or its dotted address), its name
    // matched without regard to letter case; the most recently saved account where there are
    // several. Nothing when none is saved or the keyring gives nothing.
    std::optional<sharelister::SignIn> signInFor(const QString& server);

private:
    std::shared_ptr<const Keyring> m_keyring;
    std::once_flag m_searched;
    QList<SavedAccount> m_accounts;
};

} // namespace scanner
