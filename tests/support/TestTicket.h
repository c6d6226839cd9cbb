// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <ctime>
#include <krb5.h>
#include <optional>

// A credential cache file that holds a ticket-granting ticket of `user`@`realm`, valid for an
// hour, as kinit leaves one; its bytes are made up, so a KDC would refuse it, but a program that
// only reads the cache sees a user signed in to the realm. Written over whatever the file held.
// Returns the cache's name for KRB5CCNAME ("FILE:path"), or nothing when it cannot be written.
inline std::optional<QByteArray> writeTicketCache(const QString& path, const QByteArray& user,
                                                  const QByteArray& realm) {
    QFile::remove(path);
    const QByteArray name = "FILE:" + QFile::encodeName(path);
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0)
        return std::nullopt;
    krb5_ccache cache = nullptr;
    krb5_creds credentials{};
    const QByteArray client = user + '@' + realm;
    const QByteArray server = "krbtgt/" + realm + '@' + realm;
    bool written = krb5_cc_resolve(context, name.constData(), &cache) == 0 &&
                   krb5_parse_name(context, client.constData(), &credentials.client) == 0 &&
                   krb5_parse_name(context, server.constData(), &credentials.server) == 0 &&
                   krb5_cc_initialize(context, cache, credentials.client) == 0;
    if (written) {
        credentials.times.authtime = credentials.times.starttime = krb5_timestamp(std::time(nullptr));
        credentials.times.endtime = credentials.times.starttime + 3600;
        static char ticket[] = "ticket";
        credentials.ticket.data = ticket;
        credentials.ticket.length = sizeof ticket - 1;
        written = krb5_cc_store_cred(context, cache, &credentials) == 0;
        credentials.ticket.data = nullptr;
    }
    krb5_free_principal(context, credentials.client);
    krb5_free_principal(context, credentials.server);
    if (cache)
        krb5_cc_close(context, cache);
    krb5_free_context(context);
    return written ? std::optional(name) : std::nullopt;
}
