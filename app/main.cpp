// The lumora executable: a dispatcher on its first argument. Each command
// makes the application object it needs (the desktop wants widgets, render
// only an offscreen painter).

#include "render/command_line.h"
#include "render/render_command.h"
#include "app/run_command.h"
#include "core/version.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct Command {
    std::string_view name;
    std::string_view summary;
    int (*run)(int& argc, char** argv);  // argv[1] is the command's name
};

constexpr Command commands[] = {
    {"rain", "Start a red envelope rain on the display under the pointer.", nullptr},
    {"fireworks", "Play the fireworks show on every display.", nullptr},
    {"settings", "Open the settings window.", nullptr},
    {"card", "Show the last fortune card again.", nullptr},
    {"quit", "Quit the running Lumora.", nullptr},
    {"render", "Draw a picture into a PNG file, without a display.", lumora::renderCommand},
};

void printHelp(std::FILE* stream)
{
    std::fputs("Usage: lumora [--sample-lanterns]\n"
               "       lumora <command> [options]\n"
               "Lumora, a Lunar New Year desktop companion. Without a command it starts in the\n"
               "system tray (once per session). The commands rain, fireworks, settings and card\n"
               "reach the running Lumora, starting it first (card only answers when none runs:\n"
               "there is no card yet then); bind one to a key in your desktop's\n"
               "keyboard settings. On Wayland Lumora runs through XWayland unless QT_QPA_PLATFORM\n"
               "says otherwise.\n"
               "\n"
               "Commands:\n",
               stream);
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
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first.empty() || first == "--sample-lanterns") {
        return lumora::runCommand(argc, argv);
    }
    if (first == "--help" || first == "-h") {
        printHelp(stdout);
        return 0;
    }
    if (first == "--version" || first == "-v") {
        std::printf("lumora %s\n", std::string(lumora::installedVersion()).c_str());
        return 0;
    }
    for (const Command& command : commands) {
        if (first == command.name && command.run) {
            return command.run(argc, argv);
        }
    }
    if (lumora::isInstanceCommand(argv[1])) {
        return lumora::instanceCommand(argc, argv);
    }
    // Shown escaped: the name may hold terminal controls.
    std::fprintf(stderr, "lumora: unknown command '%s'\n\n",
                 lumora::CommandLine::shown(QString::fromLocal8Bit(argv[1])).toUtf8().constData());
    printHelp(stderr);
    return 2;
}
