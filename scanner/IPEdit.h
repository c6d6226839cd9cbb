// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/IpAddressControl.h"

#include <QByteArray>
#include <QFont>
#include <QPointer>

class QWidget;

// A rectangle record whose last two fields a caller may use as width and height (TIPEdit does).
struct TRect {
    qint32 Left;
    qint32 Top;
    qint32 Right;
    qint32 Bottom;
};

// Puts an IP address control on a window and moves an address in and out of it as dotted text.
// A plain object: whoever calls Create owns it and ends it with Destroy. The control belongs to
// its parent widget and outlives the object; a control already gone makes the calls change nothing
// but Address.
class TIPEdit {
public:
    // Bounds are x, y, width and height: Right carries the width and Bottom the height.
    static TIPEdit* Create(QWidget* Parent, const TRect& Bounds);

    // Text in any form inet_addr reads ("10.1", "0xC0.0250.1.1" ...); text it rejects, and
    // 255.255.255.255 with it, leaves everything as it was.
    void SetText(const QByteArray& Text);
    // The control's address as four decimal octets; blank fields read as 0.
    QByteArray GetText();
    void Destroy();

    QPointer<widgets::IpAddressControl> Handle;
    // Packed form, octet 1 in bits 24 to 31: written by SetText, read back by GetText.
    quint32 Address = 0;
    QFont Font;

    TIPEdit(const TIPEdit&) = delete;
    TIPEdit& operator=(const TIPEdit&) = delete;

private:
    TIPEdit() = default;
    ~TIPEdit() = default;
};
