#pragma once

#include "platform/displays.h"

namespace lumora {

// Displays from QScreen alone: the visible frame is availableGeometry, which
// is right with one monitor and ignores panels with several.
class QtDisplays final : public Displays {
public:
    explicit QtDisplays(QObject* parent = nullptr);
    QList<DisplayInfo> list() const override;

private:
    void watch(QScreen* screen);
};

}  // namespace lumora
