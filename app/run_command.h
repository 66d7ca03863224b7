#pragma once

namespace lumora {

// Runs Lumora in the tray until the user quits: `lumora` or
// `lumora --sample-lanterns`. The exit status.
int runCommand(int& argc, char** argv);

}  // namespace lumora
