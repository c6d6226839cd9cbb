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

bool namesExactly(const QUrl& url, const QString& host, const std::optional<QString>& share) {
    if (!url.isValid() || host.isEmpty())
        return false;
    const QUrl back(QString::fromLatin1(url.toEncoded()), QUrl::StrictMode);
    if (!back.isValid() || back.scheme() != QLatin1String("smb") || !back.userInfo().isEmpty() || back.port() != -1 ||
        back.hasQuery() || back.hasFragment())
        return false;
    // The host as the URL holds it, in its international form again, against the name as listed.
    const QString readHost = QUrl::fromAce(back.host(QUrl::EncodeUnicode).toLatin1());
    if (readHost.compare(host, Qt::CaseInsensitive) != 0)
        return false;
    const QString path = back.path(QUrl::FullyDecoded);
    if (!share)
        return path == QLatin1String("/");
    if (share->isEmpty() || share->contains(QLatin1Char('/')) || *share == QLatin1String(".") ||
        *share == QLatin1String(".."))
        return false;
    return path == QLatin1Char('/') + *share;
}

QString dottedAddress(quint32 address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 24) & 0xFF);
}

QString uncPath(const QString& host, const std::optional<QString>& share) {
    QString path = QStringLiteral("\\\\") + host;
    if (share)
        path += QLatin1Char('\\') + *share;
    return path;
}

} // namespace scanner
