// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/IPEdit.h"

#include <QWidget>
#include <arpa/inet.h>
#include <cstring>

TIPEdit* TIPEdit::Create(QWidget* Parent, const TRect& Bounds) {
    auto* edit = new TIPEdit;
    auto* control = new widgets::IpAddressControl(Parent);
    control->setGeometry(Bounds.Left, Bounds.Top, Bounds.Right, Bounds.Bottom);
    control->setFixedSize(Bounds.Right, Bounds.Bottom);
    edit->Handle = control;

    // A pixel height, so that no scaling of the window's own fonts reaches it.
    edit->Font = QFont(QStringLiteral("MS Sans Serif"));
    edit->Font.setPixelSize(11);
    edit->Font.setWeight(QFont::Normal);
    control->setFont(edit->Font);
    control->show();

    edit->SetText("0.0.0.0");
    return edit;
}

void TIPEdit::SetText(const QByteArray& Text) {
    const in_addr_t value = inet_addr(Text.constData());
    if (value == INADDR_NONE)
        return;
    unsigned char octets[4];
    std::memcpy(octets, &value, sizeof octets);
    Address = (quint32(octets[0]) << 24) | (quint32(octets[1]) << 16) | (quint32(octets[2]) << 8) | octets[3];
    if (Handle)
        Handle->setAddress(Address);
}

QByteArray TIPEdit::GetText() {
    if (Handle)
        Address = Handle->address();
    return QByteArray::number((Address >> 24) & 0xFF) + '.' + QByteArray::number((Address >> 16) & 0xFF) + '.' +
           QByteArray::number((Address >> 8) & 0xFF) + '.' + QByteArray::number(Address & 0xFF);
}

void TIPEdit::Destroy() {
    delete this;
}
