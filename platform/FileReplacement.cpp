#include "FileReplacement.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void throwCannotCreate(const QString& fullPath, int errorNumber) {
    throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                    .arg(QDir::toNativeSeparators(fullPath), systemErrorDescription(errorNumber)));
}

[[noreturn]] void throwWriteError() {
    throw Error(QStringLiteral("Stream write error"));
}

// Refuses to replace a file that its owner marked read-only. The rename would replace it anyway
// (renaming needs only a writable folder), and the superuser would pass a plain permission check.
void checkReplaceable(const QByteArray& target, const QString& fullPath) {
    struct stat status {};
    if (::stat(target.constData(), &status) != 0)
        return; // no old file: nothing to protect; a missing folder shows when the new file is created
    if (S_ISDIR(status.st_mode))
        throwCannotCreate(fullPath, EISDIR);
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throwCannotCreate(fullPath, EACCES);
    if (::access(target.constData(), W_OK) != 0)
        throwCannotCreate(fullPath, errno);
}

// A new file beside the target, created exclusively so that nobody else's file is ever reused.
class TemporaryFile {
public:
    TemporaryFile(const QByteArray& target, const QString& fullPath) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            m_fd = ::open(m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0)
                return;
            if (errno != EEXIST)
                break;
        }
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

    bool write(const QByteArray& bytes) {
        const char* next = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(m_fd, next, static_cast<size_t>(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            next += written;
            left -= written;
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
    const QByteArray target = QFile::encodeName(fullPath);
    checkReplaceable(target, fullPath);

    TemporaryFile file(target, fullPath);
    if (!file.write(content) || !file.flushAndClose())
        throwWriteError();
    if (!file.renameTo(target))
        throwCannotCreate(fullPath, errno);
}

QString systemErrorDescription(int errorNumber) {
    QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace platform
