// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/SignInDialog.h"

#include "platform/core/VisibleText.h"
#include "scanner/ResultNodes.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string.h>

namespace scanner {

namespace {

const char* const kTitleText = "Вход";
const char* const kHostText = "Компьютер: %1";
const char* const kUserText = "Пользователь:";
const char* const kDomainText = "Домен:";
const char* const kPasswordText = "Пароль:";
const char* const kRememberText = "Запомнить пароль";
const char* const kCancelText = "Отмена";

// What a logon can carry to the host: 255 bytes each (a name or password in other scripts than
// Latin takes fewer characters, and a longer one fails its sign-in with the system's text).
constexpr int kLongestName = 255;
constexpr int kLongestPassword = 255;

QLineEdit* fieldFor(QLabel* label, QWidget* parent, int longest) {
    auto* field = new QLineEdit(parent);
    field->setMaxLength(longest);
    label->setBuddy(field);
    field->setAccessibleName(label->text()); // read by its label, as it is shown
    return field;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Overwrites the characters of a string that no other string shares.
void wipe(QString& text) {
    if (!text.isEmpty())
        explicit_bzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace

SignInDialog::SignInDialog(const QString& host, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kTitleText));

    hostLabel = plainLabel(QString::fromUtf8(kHostText).arg(platform::visibleName(host, kShownNameLength)), this);
    userLabel = plainLabel(QString::fromUtf8(kUserText), this);
    userEdit = fieldFor(userLabel, this, kLongestName);
    domainLabel = plainLabel(QString::fromUtf8(kDomainText), this);
    domainEdit = fieldFor(domainLabel, this, kLongestName);
    passwordLabel = plainLabel(QString::fromUtf8(kPasswordText), this);
    passwordEdit = fieldFor(passwordLabel, this, kLongestPassword);
    passwordEdit->setEchoMode(QLineEdit::Password);
    rememberBox = new QCheckBox(QString::fromUtf8(kRememberText), this);
    // Empty until a sign-in fails; a label's new text is announced to assistive tools.
    failureLabel = plainLabel(QString(), this);
    failureLabel->setWordWrap(true);
    failureLabel->hide();

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8(kCancelText));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (buttons->button(QDialogButtonBox::Ok)->isEnabled())
            emit signInRequested();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(userLabel, userEdit);
    form->addRow(domainLabel, domainEdit);
    form->addRow(passwordLabel, passwordEdit);
    form->addRow(QString(), rememberBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hostLabel);
    layout->addLayout(form);
    layout->addWidget(failureLabel);
    layout->addWidget(buttons);
    setFixedWidth(sizeHint().width() + 80);
}

SignInDialog::~SignInDialog() {
    wipePassword();
}

sharelister::SignIn SignInDialog::takeSignIn() {
    sharelister::SignIn signIn;
    signIn.kind = sharelister::LogonKind::Password;
    signIn.user = userEdit->text();
    signIn.domain = domainEdit->text();
    QString typed = passwordEdit->text();
    QByteArray bytes = typed.toUtf8();
    signIn.password = sharelister::Secret(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    explicit_bzero(bytes.data(), std::size_t(bytes.size()));
    // The field shares its characters with `typed` until its own text is replaced (in a password
    // field Qt zeroes it then); what is left is `typed`'s alone, and is overwritten here.
    passwordEdit->setText(QString());
    wipe(typed);
    return signIn;
}

void SignInDialog::wipePassword() {
    if (passwordEdit && !passwordEdit->text().isEmpty()) {
        QString typed = passwordEdit->text();
        passwordEdit->setText(QString());
        wipe(typed);
    }
}

bool SignInDialog::remember() const {
    return rememberBox->isChecked();
}

void SignInDialog::setBusy(bool busy) {
    for (QWidget* field : {static_cast<QWidget*>(userEdit), static_cast<QWidget*>(domainEdit),
                           static_cast<QWidget*>(passwordEdit), static_cast<QWidget*>(rememberBox)})
        field->setEnabled(!busy);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!busy);
    if (!busy)
        passwordEdit->setFocus();
}

void SignInDialog::showFailure(const QString& text) {
    failureLabel->setText(text);
    failureLabel->show();
}

} // namespace scanner
