#include "platform/accessible_role.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace lumora {

namespace {

constexpr const char* kRole = "lumoraAccessibleRole";

QAccessibleInterface* byRole(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(kRole);
    if (!role.isValid()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

}  // namespace

void setAccessibleRole(QWidget& widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(byRole);
        return true;
    }();
    (void)installed;
    widget.setProperty(kRole, int(role));
}

}  // namespace lumora
