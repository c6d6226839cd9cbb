// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace scanner {

// The two ways to name a host or one of its shares outside the scanner.

// smb://HOST/ for a host, smb://HOST/SHARE for a share, for the desktop's file manager. Each byte of
// the share name other than letters, digits and "-._~" travels percent-encoded, so that blanks,
// "#", "%", "$", quotes and Cyrillic reach the file manager as they were listed, and nothing in the
// name can end the path or be read as a command. The host stands as URLs write host names (without
// case; an international name in its "xn--" form); a host name that cannot stand in a URL, or an
// empty share name, gives an invalid URL.
QUrl smbUrl(const QString& host, const std::optional<QString>& share);

// Whether a URL, read back from its text as a file manager reads it, names exactly this host and
// this share (none: the host itself): the same host, as URLs compare host names, and the share as
// one whole path step. A name that a URL changes ("zero\u200Bwidth" becomes "zerowidth", "ＰＣ"
// becomes "pc"), and a share name that is no single step of a path ("a/b", "." and ".."), do not.
bool namesExactly(const QUrl& url, const QString& host, const std::optional<QString>& share);

// The dotted text of an IPv4 address in network byte order (octet 1 its least significant byte).
QString dottedAddress(quint32 address);

// \\HOST for a host, \\HOST\SHARE for a share: the form a Windows user pastes.
QString uncPath(const QString& host, const std::optional<QString>& share);

} // namespace scanner
