// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/DesktopServices.h"

#include <QList>
#include <QUrl>

// Keeps what would have been handed to the desktop, so that no browser, mail program or file manager opens.
class RecordingDesktopServices : public widgets::DesktopServices {
public:
    void openUrl(const QUrl& url) override { opened << url; }
    QList<QUrl> opened;
};
