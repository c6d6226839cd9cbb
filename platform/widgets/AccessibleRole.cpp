// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <mutex>

namespace widgets {

namespace {

// Where the chosen role travels with the widget, so that one factory serves every widget.
constexpr char kRoleProperty[] = "_platform_accessibleRole";

// Asked for every object without an interface yet, for its class and then each base class: the
// first answer wins, so a widget with a chosen role gets it whatever its class.
QAccessibleInterface* interfaceWithChosenRole(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(interfaceWithChosenRole); });
    widget->setProperty(kRoleProperty, int(role));
}

} // namespace widgets
