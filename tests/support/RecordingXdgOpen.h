// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

// Stands in for the desktop's opener: an xdg-open first in PATH that records each call, its
// argument count and its arguments one per line, and nothing else. Qt is steered to the generic
// desktop, where it asks xdg-open rather than one desktop's own tools.
class RecordingXdgOpen {
public:
    // False when the opener could not be put in place.
    bool install() {
        if (!m_bin.isValid())
            return false;
        QFile opener(m_bin.filePath(QStringLiteral("xdg-open")));
        if (!opener.open(QIODevice::WriteOnly))
            return false;
        opener.write("#!/bin/sh\n"
                     "printf '%s\\n' \"$#\" \"$@\" >>\"$ORLISK_OPENED\"\n");
        opener.close();
        if (!opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        qputenv("PATH", m_bin.path().toLocal8Bit() + ':' + qgetenv("PATH"));
        qputenv("ORLISK_OPENED", recordFile().toLocal8Bit());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "DEFAULT_BROWSER", "BROWSER"})
            qunsetenv(name);
        return true;
    }

    // The calls recorded so far, one entry per call: its arguments. A call still being written is
    // left out.
    QList<QStringList> recorded() const {
        QFile file(recordFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QList<QStringList> calls;
        while (!lines.isEmpty() && !lines.first().isEmpty()) {
            const int count = lines.takeFirst().toInt();
            if (count > lines.size())
                break;
            calls.append(lines.mid(0, count));
            lines = lines.mid(count);
        }
        return calls;
    }

private:
    QString recordFile() const { return m_bin.filePath(QStringLiteral("opened")); }

    QTemporaryDir m_bin;
};
