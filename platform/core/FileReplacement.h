// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Writes a whole file anew, so that readers see either the old file or the complete new one and
// never a torn mix: the bytes go to a temporary file in the same folder, which is renamed over the
// target only after it was written whole and flushed to the disk.
//
// The new file keeps what the user set on the old one: its permission bits, and its owner and
// group where the program may set them. When the path is a symbolic link, the file it leads to is
// replaced, in that file's own folder, and the link stays as it was; but a link in a sticky folder
// that everybody may write to is followed only when it belongs to the saving user or to the
// folder's owner, as the system follows links (fs.protected_symlinks): any other is refused with the
// system's text for a refused open, and nothing is written.
//
// Failures throw platform::Error:
// - "Cannot create file "<full path>". <system's description>" when the file cannot be created:
//   the folder is not writable, or the existing file is read-only (its write permission bits are all
//   cleared, which counts even for the superuser, like the read-only attribute on Windows).
// - "Stream write error" when the bytes cannot all be written (a full disk, for instance).
// In both cases the existing file keeps its content and no temporary file is left behind.
void replaceFileContent(const QString& path, const QByteArray& content);

} // namespace platform
