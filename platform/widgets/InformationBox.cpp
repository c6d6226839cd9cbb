// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/InformationBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace widgets {

namespace {

// Qt centres a parentless dialog only roughly and before the box has its final size; placing it
// ourselves also keeps it from following the main window.
void centreOnScreen(QWidget& box) {
    box.ensurePolished();
    box.adjustSize();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect placed({}, box.size());
    placed.moveCenter(screen->availableGeometry().center());
    box.move(placed.topLeft());
}

} // namespace

std::unique_ptr<QMessageBox> createInformationBox(const QString& text) {
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    centreOnScreen(*box);
    return box;
}

void showInformationBox(const QString& text) {
    createInformationBox(text)->exec();
}

} // namespace widgets
