// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

namespace widgets {

// Hands a web address or a mail link to the desktop's default handler (browser, mail program).
// Whether the desktop managed to open it is not reported: the commands that use it show nothing
// of their own either way.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    virtual void openUrl(const QUrl& url) = 0;
};

// The desktop's own handlers.
class SystemDesktopServices final : public DesktopServices {
public:
    void openUrl(const QUrl& url) override;
};

} // namespace widgets
