// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/sharelister/SignIn.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace scanner {

// Asks for the account to sign in to one host with: user name, domain, password and whether to
// remember the password. OK does not close it: it asks for the sign-in (signInRequested), and the
// window closes it once the host has listed its shares, or shows here why not, so that the user
// can try again without another box.
class SignInDialog : public QDialog {
    Q_OBJECT
public:
    // `host` is the name the host is shown by; it is shown with its hidden characters made visible.
    explicit SignInDialog(const QString& host, QWidget* parent = nullptr);
    ~SignInDialog() override;

    QLabel* hostLabel = nullptr;
    QLabel* userLabel = nullptr;
    QLineEdit* userEdit = nullptr;
    QLabel* domainLabel = nullptr;
    QLineEdit* domainEdit = nullptr;
    QLabel* passwordLabel = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QCheckBox* rememberBox = nullptr;
    QLabel* failureLabel = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // The logon typed in, as a password logon. The password is taken out of its field, whose text
    // is overwritten.
    sharelister::SignIn takeSignIn();
    bool remember() const;

    // While a sign-in runs the fields and OK wait; Cancel still closes.
    void setBusy(bool busy);
    // Says why the last sign-in failed, in place of the previous reason.
    void showFailure(const QString& text);

signals:
    void signInRequested();

private:
    void wipePassword();
};

} // namespace scanner
