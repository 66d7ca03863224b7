#pragma once

#include <QAccessible>

class QWidget;

namespace lumora {

// Gives a widget that draws itself the role a screen reader should announce
// (a picture, a link, a window) instead of the plain "filler" Qt gives it.
// Set before the widget is first asked about.
//
//     setAccessibleRole(picture, QAccessible::Graphic);
void setAccessibleRole(QWidget& widget, QAccessible::Role role);

// Keeps a decoration (a lantern strip, a scroll, a fireworks panel) out of a
// screen reader's way: invisible, without a role, a name or children. Qt
// 6.4 still counts every top-level window among the application's
// children, so that is as far out of the tree as a window can go.
void hideFromAccessibility(QWidget& widget);

}  // namespace lumora
