// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/FileReplacement.h"

#include "platform/core/Error.h"
#include "platform/core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void throwCannotCreate(const QString& fullPath, int errorNumber) {
    throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                    .arg(QDir::toNativeSeparators(fullPath), systemErrorText(errorNumber)));
}

[[noreturn]] void throwWriteError() {
    throw Error(QStringLiteral("Stream write error"));
}

// Whether the system would follow this link for us (fs.protected_symlinks): in a sticky folder
// that everybody may write to, only a link of our own or of the folder's owner is followed, for
// anybody could have planted any other there.
bool mayFollow(const QByteArray& link, const struct stat& linkStatus) {
    const QByteArray folder = link.left(qMax(qsizetype(1), link.lastIndexOf('/')));
    struct stat folderStatus {};
    if (::stat(folder.constData(), &folderStatus) != 0)
        return false;
    const bool shared = (folderStatus.st_mode & S_ISVTX) && (folderStatus.st_mode & S_IWOTH);
    return !shared || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folderStatus.st_uid;
}

// The file that saving replaces: the path itself or, when that is a symbolic link, the file at the
// end of its links, so that the link the user made stays a link. A link that the system would not
// follow is refused, as an open through it would be.
QByteArray linkedFile(const QByteArray& path, const QString& fullPath) {
    QByteArray current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(current.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        if (!mayFollow(current, status))
            throwCannotCreate(fullPath, EACCES);
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(current.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            throwCannotCreate(fullPath, errno);
        target.truncate(length);
        if (!target.startsWith('/'))
            target.prepend(current.left(current.lastIndexOf('/') + 1));
        current = target;
    }
    throwCannotCreate(fullPath, ELOOP);
}

// What the old file had that the new one keeps.
struct Kept {
    bool exists = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// Refuses to replace a file that its owner marked read-only. The rename would replace it anyway
// (renaming needs only a writable folder), and the superuser would pass a plain permission check.
Kept checkReplaceable(const QByteArray& target, const QString& fullPath) {
    struct stat status {};
    if (::stat(target.constData(), &status) != 0)
        return {}; // no old file: nothing to protect; a missing folder shows when the new file is created
    if (S_ISDIR(status.st_mode))
        throwCannotCreate(fullPath, EISDIR);
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throwCannotCreate(fullPath, EACCES);
    if (::access(target.constData(), W_OK) != 0)
        throwCannotCreate(fullPath, errno);
    return {true, mode_t(status.st_mode & 07777), status.st_uid, status.st_gid};
}

// A new file beside the target, created exclusively so that nobody else's file is ever reused.
// It takes the old file's owner and group (where the program may set them) and its permission
// bits before anything is written to it, so that a private log is never readable by others, not
// even for a moment; a first log gets the usual permissions of a new file.
class TemporaryFile {
public:
    TemporaryFile(const QByteArray& target, const QString& fullPath, const Kept& kept) {
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            m_fd = ::open(m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kept.exists ? 0600 : 0666);
            if (m_fd < 0 && errno != EEXIST)
                throwCannotCreate(fullPath, errno);
        }
        if (m_fd < 0)
            throwCannotCreate(fullPath, EEXIST);
        if (!kept.exists)
            return;
        // A user may give the file a group of theirs but no other owner: then the group alone is
        // set, and when neither may be, the new file stays the saving user's own. Changing them
        // clears set-id bits, so the mode comes after.
        if (::fchown(m_fd, kept.owner, kept.group) != 0 && ::fchown(m_fd, uid_t(-1), kept.group) != 0) {
            // Neither may be set here.
        }
        if (::fchmod(m_fd, kept.mode) != 0)
            throwCannotCreate(fullPath, errno);
    }
    ~TemporaryFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_committed)
            ::unlink(m_name.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Writes every byte, going on after signals; false when the file takes no more.
    bool write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(m_fd, bytes.constData() + done, std::size_t(bytes.size() - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += qsizetype(put);
        }
        return true;
    }

    // Some file systems report a full disk only when the data is flushed or the file is closed.
    bool flushAndClose() {
        const bool synced = ::fsync(m_fd) == 0;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        return synced && closed;
    }

    bool renameTo(const QByteArray& target) {
        if (::rename(m_name.constData(), target.constData()) != 0)
            return false;
        m_committed = true;
        return true;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace

void replaceFileContent(const QString& path, const QByteArray& content) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    const QByteArray target = linkedFile(QFile::encodeName(fullPath), fullPath);
    const Kept kept = checkReplaceable(target, fullPath);

    TemporaryFile file(target, fullPath, kept);
    if (!file.write(content) || !file.flushAndClose())
        throwWriteError();
    if (!file.renameTo(target))
        throwCannotCreate(fullPath, errno);
}

} // namespace platform
