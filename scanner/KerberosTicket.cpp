// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/KerberosTicket.h"

#include <ctime>
#include <krb5.h>

namespace scanner {

namespace {

QString textOf(const krb5_data& data) {
    return QString::fromUtf8(data.data, qsizetype(data.length));
}

QString realmOf(krb5_const_principal principal) {
    return textOf(principal->realm);
}

// The realm a ticket-granting ticket leads into: krbtgt/REALM@ISSUER.
QString realmEnteredBy(krb5_const_principal server) {
    if (server->length != 2 || textOf(server->data[0]) != QLatin1String("krbtgt"))
        return {};
    return textOf(server->data[1]);
}

void addRealm(QStringList& realms, const QString& realm) {
    if (!realm.isEmpty() && !realms.contains(realm, Qt::CaseInsensitive))
        realms.append(realm);
}

} // namespace

std::optional<KerberosTicket> readKerberosTicket() {
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0)
        return std::nullopt;
    std::optional<KerberosTicket> ticket;
    krb5_ccache cache = nullptr;
    krb5_principal client = nullptr;
    if (krb5_cc_default(context, &cache) == 0 && krb5_cc_get_principal(context, cache, &client) == 0) {
        char* name = nullptr;
        KerberosTicket found;
        if (krb5_unparse_name(context, client, &name) == 0) {
            found.principal = QString::fromUtf8(name);
            krb5_free_unparsed_name(context, name);
        }
        krb5_cc_cursor cursor = nullptr;
        if (krb5_cc_start_seq_get(context, cache, &cursor) == 0) {
            const krb5_timestamp now = krb5_timestamp(std::time(nullptr));
            krb5_creds credentials;
            while (krb5_cc_next_cred(context, cache, &cursor, &credentials) == 0) {
                // Configuration entries of the cache are no credentials; expired ones serve nobody.
                if (!krb5_is_config_principal(context, credentials.server) &&
                    krb5_timestamp(credentials.times.endtime - now) > 0) {
                    addRealm(found.realms, realmOf(credentials.server));
                    addRealm(found.realms, realmEnteredBy(credentials.server));
                }
                krb5_free_cred_contents(context, &credentials);
            }
            krb5_cc_end_seq_get(context, cache, &cursor);
        }
        if (!found.principal.isEmpty() && !found.realms.isEmpty())
            ticket = std::move(found);
    }
    if (client)
        krb5_free_principal(context, client);
    if (cache)
        krb5_cc_close(context, cache);
    krb5_free_context(context);
    return ticket;
}

} // namespace scanner
