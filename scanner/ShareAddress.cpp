// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ShareAddress.h"

namespace scanner {

QUrl smbUrl(const QString& host, const std::optional<QString>& share) {
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(host, QUrl::DecodedMode);
    // QUrl drops a host it cannot hold instead of failing.
    if (host.isEmpty() || url.host().isEmpty())
        return {};
    if (!share) {
        url.setPath(QStringLiteral("/"));
        return url;
    }
    if (share->isEmpty())
        return {};
    url.setPath(QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(*share)), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QString uncPath(const QString& host, const std::optional<QString>& share) {
    QString path = QStringLiteral("\\\\") + host;
    if (share)
        path += QLatin1Char('\\') + *share;
    return path;
}

} // namespace scanner
