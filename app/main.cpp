// The lumora executable: a dispatcher on its first argument. Each command
// makes the application object it needs (the desktop wants widgets, render
// only an offscreen painter).

#include "render/command_line.h"
#include "render/render_command.h"
#include "app/run_command.h"
#include "core/version.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// One row of the command table, read by both help printers and by main's dispatch. The views point
// at string literals, so a row owns nothing.
struct Command {
    std::string_view name;
    std::string_view summary;
    // Null marks a command for the running Lumora: main then falls through to instanceCommand. The
    // count goes by reference because Qt's application objects keep a reference to it for their
    // whole life; main's own argc outlives them.
    int (*run)(int& argc, char** argv);  // argv[1] is the command's name
    std::string_view details = {};       // for `lumora <command> --help`; render has its own
};

// What the commands that reach the running Lumora have in common.
constexpr std::string_view instanceNote =
    "Reaches the running Lumora; rain, fireworks and settings start it first when none\n"
    "runs (card does not: there is no card then, and quit has nothing to quit).\n"
    "Exit status: 0 done, 1 refused (the reason is printed) or Lumora could not\n"
    "start, 2 a bad command line.\n";

// Row order is the order in the help. A new row with a null function also needs its name in
// isInstanceCommand's list, or main lists it in the help and yet answers it as unknown. Non-empty
// details must end in a newline, since printCommandHelp puts none after them.
constexpr Command commands[] = {
    {"rain", "Start a red envelope rain on the display under the pointer.", nullptr,
     "Refused while the system is in full screen, the screen is locked or a round\n"
     "already runs. Bind it to a key in your desktop's keyboard settings.\n"},
    {"fireworks", "Play the fireworks show on every display.", nullptr,
     "Without a compositor it plays over a still of each display. Refused in full\n"
     "screen, on a locked screen and during a round.\n"},
    {"settings", "Open the settings window.", nullptr, ""},
    {"card", "Show the last fortune card again.", nullptr,
     "Refused when no round has ended since Lumora started.\n"},
    {"quit", "Quit the running Lumora.", nullptr,
     "Does not start Lumora: when none runs it says so and exits with 0.\n"},
    {"render", "Draw a picture into a PNG file, without a display.", lumora::renderCommand},
};

// Only for rows without a function of their own, as instanceNote is appended to each.
void printCommandHelp(const Command& command)
{
    // A string_view promises no terminating zero, so each one is passed as a length and a pointer;
    // printf wants that length as an int. For "card" this is 4 and the pointer. Empty details, as
    // for settings, print nothing, and the note follows the summary directly.
    std::printf("Usage: lumora %.*s\n%.*s\n%.*s%.*s", static_cast<int>(command.name.size()), command.name.data(),
                static_cast<int>(command.summary.size()), command.summary.data(),
                static_cast<int>(command.details.size()), command.details.data(),
                static_cast<int>(instanceNote.size()), instanceNote.data());
}

bool isHelp(std::string_view argument)
{
    return argument == "--help" || argument == "-h";
}

// The caller picks the stream: stdout when help was asked for, stderr after a bad command line, so
// piped output carries no error text.
void printHelp(std::FILE* stream)
{
    std::fputs("Usage: lumora [--sample-lanterns]\n"
               "       lumora <command> [options]\n"
               "Lumora, a Lunar New Year desktop companion. Without a command it starts in the\n"
               "system tray (once per user); started again while it runs, it brings the running\n"
               "Lumora's settings window to the front, which also offers the tray menu's\n"
               "actions where the desktop shows no tray. The commands rain, fireworks, settings\n"
               "and card reach the running Lumora; all but card start it first when none runs\n"
               "(a Lumora just started has no card to show). Bind one to a key in your\n"
               "desktop's keyboard settings. A window they open takes the launcher's startup id\n"
               "or activation token (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN), so the desktop\n"
               "gives it the focus. On Wayland its overlays are layer-shell surfaces where the\n"
               "compositor offers them, else XWayland windows; it chooses Qt's platform to match.\n"
               "\n"
               "Commands:\n",
               stream);
    // Names are padded to 10 columns: "rain" gets six spaces and "fireworks" one, then one more
    // separates the summary. A name over 10 characters would push its summary out of line.
    for (const Command& command : commands) {
        std::fprintf(stream, "  %-10.*s %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                     static_cast<int>(command.summary.size()), command.summary.data());
    }
    std::fputs("\n"
               "Options:\n"
               "  -h, --help     Show this help; 'lumora <command> --help' explains a command.\n"
               "  -v, --version  Show the version.\n"
               "  --sample-lanterns\n"
               "                 Hang lanterns on every display, print one status line and quit\n"
               "                 after 655 seconds.\n",
               stream);
}

}  // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit (ulimit -f) a write fails with EFBIG, said like
    // a full disk, instead of the signal ending Lumora without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // With no argument this is empty, and so it is for an explicit empty one (lumora ""): both
    // start the tray program.
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first.empty() || first == "--sample-lanterns") {
        lumora::quietRuntimeDirectoryWarnings();
        return lumora::runCommand(argc, argv);
    }
    if (isHelp(first)) {
        printHelp(stdout);
        return 0;
    }
    if (first == "--version" || first == "-v") {
        std::printf("lumora %s\n", std::string(lumora::installedVersion()).c_str());
        return 0;
    }
    for (const Command& command : commands) {
        if (first != command.name) continue;
        // Returns before the help test below, so render receives its own --help.
        if (command.run) return command.run(argc, argv);
        // Exactly one argument after the name: "lumora rain --help" has argc 3. With anything
        // more, instanceCommand refuses the line with status 2.
        if (argc == 3 && isHelp(argv[2])) {
            printCommandHelp(command);
            return 0;
        }
    }
    // argv[1] exists here, because an empty first argument has already returned above.
    if (lumora::isInstanceCommand(argv[1])) {
        lumora::quietRuntimeDirectoryWarnings();
        return lumora::instanceCommand(argc, argv);
    }
    // Shown escaped: the name may hold terminal controls.
    std::fprintf(stderr, first.starts_with('-') ? "lumora: unknown option '%s'\n\n" : "lumora: unknown command '%s'\n\n",
                 lumora::CommandLine::shown(QString::fromLocal8Bit(argv[1])).toUtf8().constData());
    printHelp(stderr);
    return 2;
}
