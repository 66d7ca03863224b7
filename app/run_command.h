#pragma once

namespace lumora {

// Runs Lumora in the tray until the user quits: `lumora` or
// `lumora --sample-lanterns`. The exit status.
int runCommand(int& argc, char** argv);

// Sends argv[1] ("rain", "fireworks", "settings", "card" or "quit") to the
// running Lumora, starting it first unless the command is "quit", and prints
// its answer. The exit status: 0 done, 1 refused or not running, 2 unknown.
int instanceCommand(int& argc, char** argv);

// Without XDG_RUNTIME_DIR, says so once on standard error and keeps Qt
// from repeating its own warning at every look-up of the folder.
void quietRuntimeDirectoryWarnings();

// Whether `name` is one of the commands instanceCommand() sends.
bool isInstanceCommand(const char* name);

}  // namespace lumora
