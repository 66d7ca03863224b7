// Pictures of Lumora's windows for the documentation, taken on the test
// desktop as the user sees them (title bar included). Run through
// script/screenshots, which starts the desktop:
//
//     lumora-screenshots <folder>            every picture
//     lumora-screenshots <folder> card       the card window in each language
//     lumora-screenshots <folder> settings   the settings window in each language
//     lumora-screenshots <folder> menu       the tray's menu
//
// Writes card-window.png (English), card-window-zh-Hans.png,
// card-window-zh-Hant.png, settings-window*.png likewise and tray-menu.png;
// prints each file's name. Exit status 1 when a
// window did not appear or a picture could not be written.

#include "app/app_controller.h"
#include "windows/card_window.h"
#include "options/preferences.h"
#include "windows/settings_window.h"
#include "core/wish.h"
#include "platform/platform.h"
#include "tests/support/session.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <string_view>

namespace {

using namespace lumora;

// "card-window" + "" for English, "-zh-Hans", "-zh-Hant".
QString fileName(const char* base, Language language)
{
    QString name = QString::fromLatin1(base);
    if (language != Language::english) name += QLatin1Char('-') + QString::fromUtf8(rawValue(language).data());
    return name + QStringLiteral(".png");
}

// The window with its frame, from the screen as composited.
bool shoot(QWidget* window, const QString& path)
{
    if (!window || !QTest::qWaitForWindowExposed(window)) return false;
    // The window manager's frame and the first paint come after the map.
    test::settle(800);
    const QImage screen = test::screenshot();
    if (screen.isNull()) return false;
    const QImage picture = screen.copy(test::nativeRect(window->frameGeometry()));
    if (!picture.save(path, "png")) return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool cards(Platform& platform, const QDir& folder)
{
    CardWindow window(platform.displays());
    for (Language language : allLanguages()) {
        window.show(Card{23, 8, Wish::all()[0], Day(2027, 2, 6), language});
        if (!shoot(window.window(), folder.filePath(fileName("card-window", language)))) return false;
    }
    return true;
}

// The settings window in each language, with a couplet and a shortcut set.
bool settings(Platform&, const QDir& folder)
{
    QTemporaryDir store;
    Preferences prefs(SettingsFiles::in(store.path()), {"en"});
    SettingsWindow window(prefs, QUrl("https://lumora.app/privacy/"), QUrl("mailto:support@lumora.app"));
    for (Language language : allLanguages()) {
        Options options = prefs.value();
        options.language = QString::fromUtf8(rawValue(language).data());
        options.couplets = true;
        options.right = QStringLiteral("春回大地千山秀");
        options.left = QStringLiteral("福满人间万户欢");
        options.shortcut = Shortcut::rain;
        prefs.setValue(options);
        window.show([] {});
        if (!shoot(window.window(), folder.filePath(fileName("settings-window", language)))) return false;
    }
    return true;
}

// The tray's menu, opened where a panel at the bottom right would open it.
bool menu(Platform& platform, const QDir& folder)
{
    QTemporaryDir store;
    AppController::Launch launch;
    launch.test.tray = false;
    launch.test.site = Site{QUrl(QStringLiteral("https://127.0.0.1:9/"))};
    AppController controller(platform, SettingsFiles::in(store.path()), launch);
    controller.launch();
    QMenu& shown = controller.menu();
    const QRect display = platform.displays().list().front().visibleFrame;
    shown.popup(display.bottomRight() - QPoint(240, 260));
    const bool ok = shoot(&shown, folder.filePath(QStringLiteral("tray-menu.png")));
    shown.hide();
    return ok;
}

struct Subject {
    std::string_view name;
    std::function<bool(Platform&, const QDir&)> take;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || qEnvironmentVariableIsEmpty("LUMORA_TEST_SESSION")) {
        std::fprintf(stderr, "usage: tests/support/desktop-session lumora-screenshots <folder> [card|settings|menu]...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists()) {
        std::fprintf(stderr, "lumora-screenshots: no folder %s\n", argv[1]);
        return 2;
    }
    const Subject subjects[] = {{"card", cards}, {"settings", settings}, {"menu", menu}};
    const auto platform = Platform::create();
    bool ok = true;
    for (const Subject& subject : subjects) {
        bool wanted = argc == 2;
        for (int i = 2; i < argc; ++i) wanted = wanted || subject.name == argv[i];
        if (wanted && !subject.take(*platform, folder)) {
            std::fprintf(stderr, "lumora-screenshots: the %s window could not be shot\n", subject.name.data());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
