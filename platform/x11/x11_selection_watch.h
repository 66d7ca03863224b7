#pragma once

#include <QByteArray>
#include <QObject>

#include <xcb/xcb.h>

#include <memory>

namespace lumora {

class X11Connection;

// Whether a selection of the screen (such as _NET_WM_CM_S0) has an owner,
// followed through XFixes selection events: an owner that crashes gives up
// the selection as well. Without XFixes it asks now and then.
class X11SelectionWatch final : public QObject {
    Q_OBJECT
public:
    X11SelectionWatch(std::shared_ptr<X11Connection> x11, const QByteArray& selection, QObject* parent = nullptr);
    bool owned() const { return owned_; }

signals:
    // Only when the answer changes.
    void changed(bool owned);

private:
    void update();

    std::shared_ptr<X11Connection> x11_;
    xcb_atom_t selection_;
    uint8_t xfixesEvent_ = 0;  // first event code of XFixes; 0 without it
    bool owned_ = false;
};

}  // namespace lumora
