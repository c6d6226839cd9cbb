// SPDX-License-Identifier: GPL-3.0-or-later
// Prints every text that a window of ours shows, read from the window's own widgets, as one JSON
// object per line: {"kind": ..., "text": ...}. The screen-reader test compares what it reads over
// AT-SPI against this table, so that a text added to a window is checked without a list to update.
//
//   window_texts quorrel|orlisk
//
// Kinds: "caption" (the window's caption), "name" (a text that assistive tools must read as the
// accessible name of its control: labels, buttons, group boxes, menu items) and "content" (the
// text inside an edit, read through the text interface). Pictures have no text of their own.
#include "platform/widgets/Application.h"
#include "tests/support/FakeMessengerServices.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <cstdio>

// Both windows' headers are named Unit1.h.
#include "messenger/Unit1.h"
#include "scanner/Unit1.h"

namespace {

void print(const char* kind, const QString& text) {
    if (text.isEmpty())
        return;
    const QJsonObject line{{QStringLiteral("kind"), QLatin1String(kind)}, {QStringLiteral("text"), text}};
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
}

// A button's or menu item's text as shown: "&&" is an ampersand, a single "&" marks the access key.
QString shown(const QString& text) {
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        result += text.at(i);
    }
    return result;
}

void printMenu(const QList<QAction*>& actions) {
    for (const QAction* action : actions) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        print("name", shown(action->text()));
        if (const QMenu* menu = action->menu())
            printMenu(menu->actions());
    }
}

void printTree(const QTreeWidgetItem* item) {
    print("name", item->text(0));
    for (int i = 0; i < item->childCount(); ++i)
        printTree(item->child(i));
}

void printTexts(const QWidget& window) {
    print("caption", window.windowTitle());
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            print("name", label->buddy() ? shown(label->text()) : label->text());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            print("name", shown(button->text()));
        else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            print("name", shown(group->title()));
        else if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
            print("content", edit->text());
        else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(widget))
            print("content", memo->toPlainText());
        else if (const auto* menuBar = qobject_cast<const QMenuBar*>(widget))
            printMenu(menuBar->actions());
        else if (const auto* tree = qobject_cast<const QTreeWidget*>(widget)) {
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                printTree(tree->topLevelItem(i));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    widgets::Application app(argc, argv);
    const QString which = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (which == QLatin1String("quorrel")) {
        // The texts do not depend on the port; 7000 may be taken.
        TForm1 form(FakeMessengerServices().forPort(0));
        printTexts(form);
    } else if (which == QLatin1String("orlisk")) {
        TMainForm form;
        printTexts(form);
    } else {
        std::fputs("usage: window_texts quorrel|orlisk\n", stderr);
        return 2;
    }
    return 0;
}
