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

}  // namespace lumora
