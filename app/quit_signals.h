#pragma once

#include "core/unique_fd.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace lumora {

// SIGTERM (what a session sends at logout) and SIGINT (Ctrl+C) end Lumora
// the way its Quit does: the handler only writes a byte to a pipe the event
// loop watches, and `quit` runs there, so pending settings are written,
// sounds stopped and the socket removed. A second signal while quitting
// takes the default action and ends the process at once.
//
//     QuitSignals signals([&] { controller.quit(); });
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;  // restores the default actions

private:
    void received();

    std::function<void()> quit_;
    UniqueFd read_, write_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace lumora
