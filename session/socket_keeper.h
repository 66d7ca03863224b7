#pragma once

#include <QString>

namespace lumora {

// Removes the instance's socket file once this process has ended, however
// it ends: Qt's platforms end the program at once, with exit() or _exit(),
// when the display server goes, before anything of Lumora's runs. A small
// child process waits for the end of a pipe that only this process holds,
// then removes the file if it is still the one `path` named at the start
// (a later instance may have taken the name). Once per process, right
// after listening.
//
//     if (instance.listen() == SingleInstance::Listen::listening) SocketKeeper::start(instance.name());
class SocketKeeper {
public:
    // False when no child could be made; the file is then left as before.
    static bool start(const QString& path);
};

}  // namespace lumora
