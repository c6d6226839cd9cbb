// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/IpAddressControl.h"

#include "platform/widgets/AccessibleRole.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace widgets {

namespace {
constexpr int kMaxOctet = 255;
constexpr int kDigitsPerField = 3;

int octetOf(const QLineEdit* field) {
    // An empty field reads as 0; "010" reads as 10, since typed leading zeros carry no meaning.
    return field->text().isEmpty() ? 0 : field->text().toInt();
}
} // namespace

IpAddressControl::IpAddressControl(QWidget* parent)
    : QFrame(parent) {
    // A group of four fields to assistive tools; as a QFrame it would pass for a window frame.
    setAccessibleRole(this, QAccessible::Grouping);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 1, 3, 1);
    row->setSpacing(0);
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < kFieldCount; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setForegroundRole(QPalette::Text);
            row->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(digits);
        field->setMaxLength(kDigitsPerField);
        // The box as a whole is no tab stop of its window: the fields are reached by the mouse.
        field->setFocusPolicy(Qt::ClickFocus);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i] { onFieldEdited(i); });
        row->addWidget(field, 1);
        m_fields[i] = field;
    }
    setAddress(0);
}

void IpAddressControl::setFieldNames(const QString& pattern) {
    for (int i = 0; i < kFieldCount; ++i)
        m_fields[i]->setAccessibleName(pattern.arg(i + 1));
}

void IpAddressControl::setAddress(quint32 packed) {
    for (int i = 0; i < kFieldCount; ++i) {
        const int shift = 8 * (kFieldCount - 1 - i);
        m_fields[i]->setText(QString::number((packed >> shift) & 0xFFu));
    }
}

quint32 IpAddressControl::address() const {
    quint32 packed = 0;
    for (const QLineEdit* field : m_fields)
        packed = (packed << 8) | quint32(qMin(octetOf(field), kMaxOctet));
    return packed;
}

void IpAddressControl::onFieldEdited(int index) {
    QLineEdit* field = m_fields[index];
    if (octetOf(field) > kMaxOctet)
        field->setText(QString::number(kMaxOctet));
    const bool full = field->text().size() == kDigitsPerField && field->cursorPosition() == kDigitsPerField;
    if (full && index + 1 < kFieldCount)
        enterField(index + 1, false);
}

bool IpAddressControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (int i = 0; i < kFieldCount; ++i) {
            if (watched == m_fields[i])
                return handleKey(i, static_cast<QKeyEvent*>(event)->key());
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Returns true when the key was used here to move between fields.
bool IpAddressControl::handleKey(int index, int key) {
    QLineEdit* field = m_fields[index];
    const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    const bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();
    switch (key) {
    case Qt::Key_Period:
    case Qt::Key_Space:
        // A dot right after the field moved on by itself must not skip a field.
        if (!field->text().isEmpty() && !field->hasSelectedText() && index + 1 < kFieldCount)
            enterField(index + 1, false);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        if (atStart && index > 0) {
            enterField(index - 1, true);
            return true;
        }
        return false;
    case Qt::Key_Right:
        if (atEnd && index + 1 < kFieldCount) {
            enterField(index + 1, false);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void IpAddressControl::enterField(int index, bool atEnd) {
    QLineEdit* field = m_fields[index];
    field->setFocus(Qt::OtherFocusReason);
    if (atEnd)
        field->setCursorPosition(field->text().size());
    else
        field->selectAll();
}

} // namespace widgets
