// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in to a host that needs it, from the result tree: its menu and Enter offer "Войти…", the
// dialog's OK lists the host again with the account typed in (here through a made-up listing in
// place of the helpers), fills the node, and says in the dialog why not when the host refuses.

#include "platform/core/SystemError.h"
#include "scanner/HostProbe.h"
#include "scanner/ResultNodes.h"
#include "scanner/SignInDialog.h"
#include "tests/scanner/ScanTestSupport.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <mutex>

using namespace scanner;
using namespace scantest;
using sharelister::FailureReason;
using sharelister::ListingResult;
using sharelister::ShareType;

namespace {

const QString kSignIn = QStringLiteral("Войти…");

// A host that lists its shares only to alice with the right password, and what it was asked.
struct MadeUpHost {
    std::mutex mutex;
    QList<QStringList> asked;
    QList<QStringList> saved;

    SignInServices services() {
        SignInServices services;
        services.listShares = [this](const sharelister::ListingRequest& request) {
            const QString password =
                QString::fromUtf8(request.signIn.password.view().data(), qsizetype(request.signIn.password.size()));
            {
                const std::lock_guard lock(mutex);
                asked << QStringList{request.target, request.signIn.user, request.signIn.domain, password};
            }
            if (request.signIn.kind != sharelister::LogonKind::Password || request.signIn.user != "alice" ||
                password != "right")
                return ListingResult::failed(FailureReason::AccessDenied, EACCES);
            return ListingResult::listed({{"Docs", ShareType::Disk}, {"IPC$", ShareType::Ipc}});
        };
        services.savePassword = [this](const QString& server, const QString& user, const QString& domain,
                                       const sharelister::Secret& password) {
            const std::lock_guard lock(mutex);
            saved << QStringList{server, user, domain,
                                 QString::fromUtf8(password.view().data(), qsizetype(password.size()))};
            return true;
        };
        return services;
    }
};

} // namespace

class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_form = new TMainForm;
        m_form->setSignInServices(m_host.services());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form));
        // One host that needs a sign-in, its name confirmed, beside one listed anonymously.
        m_form->showHost(ProbedHost{"OPEN", {{"Public", ShareType::Disk}}, inetAddr("10.0.0.4"), true, false});
        m_form->showHost(ProbedHost{"PC5", {}, inetAddr("10.0.0.5"), true, true});
        m_host.asked.clear();
        m_host.saved.clear();
    }
    void cleanup() {
        if (QMenu* menu = openMenu())
            menu->close();
        delete m_form;
    }

    // The locked host shows as such and counts for nothing; its menu leads to the sign-in.
    void lockedHostOffersSignIn() {
        QCOMPARE(m_form->FoundCount, 1);
        QTreeWidgetItem* node = m_form->tvResult->topLevelItem(1);
        QCOMPARE(node->text(0), QStringLiteral("PC5"));
        QCOMPARE(node->childCount(), 0);
        QVERIFY(!node->icon(0).isNull());
        QCOMPARE(node->data(0, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Требуется вход"));

        m_form->tvResult->setCurrentItem(node);
        m_form->tvResult->setFocus();
        QTest::keyClick(m_form->tvResult, Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = openMenu();
        QVERIFY(menu);
        QCOMPARE(textsOf(menu).first(), kSignIn);
        QCOMPARE(menu->defaultAction()->text(), kSignIn);
        QVERIFY(!textsOf(menu).contains(QStringLiteral("Открыть")));
        menu->defaultAction()->trigger();
        QTRY_VERIFY(m_form->signInDialog());
        SignInDialog* dialog = m_form->signInDialog();
        // The fields are read by their labels.
        QCOMPARE(dialog->userEdit->accessibleName(), QStringLiteral("Пользователь:"));
        QCOMPARE(dialog->domainEdit->accessibleName(), QStringLiteral("Домен:"));
        QCOMPARE(dialog->passwordEdit->accessibleName(), QStringLiteral("Пароль:"));
        QCOMPARE(dialog->rememberBox->text(), QStringLiteral("Запомнить пароль"));
        QCOMPARE(dialog->passwordEdit->echoMode(), QLineEdit::Password);
        dialog->reject();
    }

    // A wrong password leaves the host locked and says so in the dialog, once per try, with the
    // system's text; the right one fills the node, counts the host and saves the password when asked.
    void wrongThenRightPassword() {
        QTreeWidgetItem* node = m_form->tvResult->topLevelItem(1);
        m_form->tvResult->setCurrentItem(node);
        m_form->tvResult->setFocus();
        QTest::keyClick(m_form->tvResult, Qt::Key_Return);
        QTRY_VERIFY(m_form->signInDialog());
        QPointer<SignInDialog> dialog = m_form->signInDialog();
        QVERIFY(dialog->isVisible());

        dialog->userEdit->setText("alice");
        dialog->domainEdit->setText("LAB");
        QTest::keyClicks(dialog->passwordEdit, "wrong");
        dialog->rememberBox->setChecked(true);
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QVERIFY(dialog->passwordEdit->text().isEmpty()); // taken out at once
        QTRY_VERIFY(dialog->failureLabel->isVisible());
        QCOMPARE(dialog->failureLabel->text(), platform::systemErrorText(EACCES));
        QTRY_VERIFY(dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled());
        QVERIFY(dialog->isVisible());
        QCOMPARE(m_host.asked, (QList<QStringList>{{"PC5", "alice", "LAB", "wrong"}}));
        QVERIFY(m_host.saved.isEmpty());
        QCOMPARE(node->childCount(), 0);
        QVERIFY(resultNodeOf(*node).needsSignIn);
        QCOMPARE(m_form->FoundCount, 1);

        QTest::keyClicks(dialog->passwordEdit, "right");
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(node->childCount(), 2);
        QCOMPARE(node->child(0)->text(0), QStringLiteral("Docs"));
        QVERIFY(!resultNodeOf(*node).needsSignIn);
        QVERIFY(node->icon(0).isNull());
        QCOMPARE(node->data(0, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("PC5"));
        QCOMPARE(node->text(0), QStringLiteral("PC5"));
        QCOMPARE(m_form->FoundCount, 2);
        QCOMPARE(m_host.saved, (QList<QStringList>{{"PC5", "alice", "LAB", "right"}}));
        // Once listed, Enter no longer signs in.
        QTRY_VERIFY(!m_form->signInDialog());
    }

    // Without "Запомнить пароль" nothing is saved; cancelling leaves the host locked.
    void notRememberedAndCancelled() {
        QTreeWidgetItem* node = m_form->tvResult->topLevelItem(1);
        m_form->signInTo(node);
        QPointer<SignInDialog> dialog = m_form->signInDialog();
        QVERIFY(dialog);
        dialog->reject();
        QTRY_VERIFY(!m_form->signInDialog());
        QVERIFY(resultNodeOf(*node).needsSignIn);
        QVERIFY(m_host.asked.isEmpty());

        m_form->signInTo(node);
        dialog = m_form->signInDialog();
        QVERIFY(dialog);
        dialog->userEdit->setText("alice");
        dialog->passwordEdit->setText("right");
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(!resultNodeOf(*node).needsSignIn);
        QVERIFY(m_host.saved.isEmpty());
    }

    // A new scan empties the tree while the dialog is open: the answer fills nothing.
    void newScanWhileSigningIn() {
        m_form->signInTo(m_form->tvResult->topLevelItem(1));
        QPointer<SignInDialog> dialog = m_form->signInDialog();
        QVERIFY(dialog);
        m_form->tvResult->clear();
        dialog->userEdit->setText("alice");
        dialog->passwordEdit->setText("right");
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(m_form->tvResult->topLevelItemCount(), 0);
    }

private:
    MadeUpHost m_host;
    TMainForm* m_form = nullptr;
};

PLATFORM_TEST_MAIN(TestSignIn)
#include "tst_signin.moc"
