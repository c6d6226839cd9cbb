// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <ctime>
#include <krb5.h>
#include <optional>

namespace testticket {

// One DER element: tag, length, contents.
inline QByteArray der(unsigned char tag, const QByteArray& contents) {
    QByteArray element(1, char(tag));
    const qsizetype size = contents.size();
    if (size < 0x80) {
        element += char(size);
    } else {
        element += char(0x82);
        element += char(size >> 8);
        element += char(size & 0xff);
    }
    return element + contents;
}

// A well-formed ticket of krbtgt/REALM@REALM whose encrypted part is made up: a Kerberos library
// takes it for a real one and sends it to the realm's KDC, which could not read it.
inline QByteArray madeUpTicketGrantingTicket(const QByteArray& realm) {
    const QByteArray version = der(0xa0, der(0x02, QByteArray(1, '\x05')));
    const QByteArray realmField = der(0xa1, der(0x1b, realm));
    const QByteArray serverName =
        der(0xa2, der(0x30, der(0xa0, der(0x02, QByteArray(1, '\x02'))) +
                                der(0xa1, der(0x30, der(0x1b, "krbtgt") + der(0x1b, realm)))));
    const QByteArray encrypted = der(
        0xa3, der(0x30, der(0xa0, der(0x02, QByteArray(1, '\x12'))) + der(0xa2, der(0x04, QByteArray(64, '\x5a')))));
    return der(0x61, der(0x30, version + realmField + serverName + encrypted));
}

} // namespace testticket

// A credential cache file that holds a ticket-granting ticket of `user`@`realm`, valid for an
// hour, as kinit leaves one: well formed, with an AES session key, but made up, so the realm's KDC
// would refuse it; a program that reads the cache sees a user signed in to the realm, and a
// Kerberos library asks the realm's KDC for service tickets with it. Written over whatever the file
// held. Returns the cache's name for KRB5CCNAME ("FILE:path"), or nothing when it cannot be written.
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
        QByteArray ticket = testticket::madeUpTicketGrantingTicket(realm);
        QByteArray key(32, '\x2a');
        credentials.ticket.data = ticket.data();
        credentials.ticket.length = unsigned(ticket.size());
        credentials.keyblock.enctype = ENCTYPE_AES256_CTS_HMAC_SHA1_96;
        credentials.keyblock.contents = reinterpret_cast<krb5_octet*>(key.data());
        credentials.keyblock.length = unsigned(key.size());
        written = krb5_cc_store_cred(context, cache, &credentials) == 0;
        credentials.ticket.data = nullptr;
        credentials.keyblock.contents = nullptr;
    }
    krb5_free_principal(context, credentials.client);
    krb5_free_principal(context, credentials.server);
    if (cache)
        krb5_cc_close(context, cache);
    krb5_free_context(context);
    return written ? std::optional(name) : std::nullopt;
}
