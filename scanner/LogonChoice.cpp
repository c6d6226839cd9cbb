// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/LogonChoice.h"

namespace scanner {

bool liesInRealm(const QString& hostName, const QString& realm) {
    if (realm.isEmpty() || realm.startsWith(QLatin1Char('.')) || realm.endsWith(QLatin1Char('.')))
        return false;
    QStringView name(hostName);
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const qsizetype labels = name.size() - realm.size() - 1;
    return labels > 0 && name.at(labels) == QLatin1Char('.') && name.at(labels - 1) != QLatin1Char('.') &&
           name.endsWith(realm, Qt::CaseInsensitive);
}

std::optional<QString> realmServing(const QString& hostName, const std::optional<KerberosTicket>& ticket) {
    if (!ticket || ticket->principal.isEmpty())
        return std::nullopt;
    for (const QString& realm : ticket->realms) {
        if (liesInRealm(hostName, realm))
            return realm;
    }
    return std::nullopt;
}

sharelister::ListingRequest listingRequestFor(const QString& address, const QString& hostName, bool nameConfirmed,
                                              const std::optional<KerberosTicket>& ticket) {
    sharelister::ListingRequest request;
    request.target = address;
    if (nameConfirmed && realmServing(hostName, ticket)) {
        QString name = hostName;
        if (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        request.target = name;
        request.signIn.kind = sharelister::LogonKind::Kerberos;
        request.signIn.user = ticket->principal;
    }
    return request;
}

} // namespace scanner
