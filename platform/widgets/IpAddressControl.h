// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <array>

class QLineEdit;

namespace widgets {

// An entry for one IPv4 address: four fields of 0 to 255 with dots between them, edited the way
// users know from such boxes (typing moves on by itself, Backspace walks back). The address goes
// in and out in packed form, octet 1 in bits 24 to 31; a blank field reads as 0.
class IpAddressControl : public QFrame {
    Q_OBJECT
public:
    static constexpr int kFieldCount = 4;

    explicit IpAddressControl(QWidget* parent = nullptr);

    void setAddress(quint32 packed);
    quint32 address() const;

    QLineEdit* field(int index) const { return m_fields.at(index); }

    // Names the four fields for assistive tools, in the language of the window: `pattern` with
    // %1 replaced by the field's number, 1 to 4 ("От: октет %1"). The box itself is a group that
    // takes its name from the label beside it (QLabel::setBuddy), as any control does.
    void setFieldNames(const QString& pattern);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFieldEdited(int index);
    bool handleKey(int index, int key);
    void enterField(int index, bool atEnd);

    std::array<QLineEdit*, kFieldCount> m_fields{};
};

} // namespace widgets
