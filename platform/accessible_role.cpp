/*
 * Stores a role on the widget as a dynamic property, which one process-wide factory reads when Qt
 * asks for the widget's accessible interface. For a widget without the property the factory
 * returns null, leaving Qt to its other factories.
 */
#include "platform/accessible_role.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace lumora {

namespace {

constexpr const char* kRole = "lumoraAccessibleRole";
// Shares the property with real roles, so it must stay a value no QAccessible::Role has; those are
// never negative.
constexpr int kHidden = -1;

class Hidden final : public QAccessibleWidget {
public:
    explicit Hidden(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* byRole(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(kRole);
    if (!role.isValid()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Qt's accessibility cache owns the returned interface and deletes it.
    if (role.toInt() == kHidden) return new Hidden(widget);
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

void install()
{
    // A function-local static is initialised once, so later calls register nothing.
    static const bool installed = [] {
        QAccessible::installFactory(byRole);
        return true;
    }();
    (void)installed;
}

}  // namespace

void setAccessibleRole(QWidget& widget, QAccessible::Role role)
{
    install();
    widget.setProperty(kRole, int(role));
}

void hideFromAccessibility(QWidget& widget)
{
    install();
    widget.setProperty(kRole, kHidden);
}

}  // namespace lumora
