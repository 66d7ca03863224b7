// The overlays on real Wayland compositors: layer-shell surfaces on sway and
// KWin, X11 windows through XWayland on GNOME Shell; driven through the
// compositor's own test input and screenshots.

#include "overlays/desktop.h"
#include "overlays/lantern_strip.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "platform/platform.h"
#include "platform/wayland/layer_overlay.h"
#include "platform/wayland/layer_stage.h"
#include "platform/wayland/layer_surface.h"
#include "tests/support/event_loop.h"
#include "tests/support/image_difference.h"
#include "tests/support/native_window.h"
#include "tests/support/sample_run.h"
#include "tests/support/wayland_input.h"

#include <QBackingStore>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QApplication>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdio>

namespace lumora {
namespace {

QString compositor()
{
    return qEnvironmentVariable("LUMORA_TEST_COMPOSITOR");
}

bool inSession()
{
    return !compositor().isEmpty() && QGuiApplication::platformName() != QLatin1String("offscreen");
}

#define LUMORA_REQUIRE_COMPOSITOR()                                                                     \
    do {                                                                                                \
        if (!inSession()) {                                                                             \
            GTEST_SKIP() << "not inside a Wayland test session: run through tests/support/wayland-session"; \
        }                                                                                               \
    } while (0)

// Every panel is on screen with its first frame drawn.
bool allShown(const QList<OverlaySurface*>& panels)
{
    for (const OverlaySurface* panel : panels) {
        if (!panel || !panel->isOnScreen()) return false;
    }
    return !panels.isEmpty();
}

// GNOME's session manager, which is not running here: only what tells
// whether something inhibits idling, as video players do.
class SessionManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    SessionManager() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "session-manager"))
    {
        bus_.registerObject("/org/gnome/SessionManager", this, QDBusConnection::ExportAllSlots);
        bus_.registerService("org.gnome.SessionManager");
    }
    ~SessionManager() override
    {
        bus_.unregisterService("org.gnome.SessionManager");
        QDBusConnection::disconnectFromBus("session-manager");
    }
    void inhibitIdle(bool on)
    {
        idle_ = on;
        QDBusMessage signal = QDBusMessage::createSignal("/org/gnome/SessionManager", "org.gnome.SessionManager",
                                                         on ? "InhibitorAdded" : "InhibitorRemoved");
        signal << QVariant::fromValue(QDBusObjectPath("/org/gnome/SessionManager/Inhibitor1"));
        bus_.send(signal);
    }

public slots:
    bool IsInhibited(uint flags) { return (flags & 8) && idle_; }

private:
    QDBusConnection bus_;
    bool idle_ = false;
};

// What `output` shows now, at its own scale (grim on wlroots).
QImage screenshot(const QString& output)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("shot.png");
    if (QProcess::execute("grim", {"-o", output, file}) != 0) return {};
    return QImage(file).convertToFormat(QImage::Format_ARGB32);
}

// Mutter's monitors as its display settings set them: the first alone, or
// both side by side (GNOME gives its virtual monitors no other scale).
bool mutterMonitors(bool both)
{
    const QStringList call{"call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
                           "/org/gnome/Mutter/DisplayConfig", "--method"};
    QProcess state;
    state.start("gdbus", call + QStringList{"org.gnome.Mutter.DisplayConfig.GetCurrentState"});
    if (!state.waitForFinished(10000) || state.exitCode() != 0) return false;
    const QString serial = QString::fromUtf8(state.readAllStandardOutput()).section(',', 0, 0).section(' ', -1);
    QString config = "(0, 0, 1.0, 0, true, [('Meta-0', '1440x900@60.000', @a{sv} {})])";
    if (both) config += ", (1440, 0, 1.0, 0, false, [('Meta-1', '1280x800@60.000', @a{sv} {})])";
    return QProcess::execute("gdbus", call + QStringList{"org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", serial,
                                                         "1", "[" + config + "]", "@a{sv} {}"}) == 0;
}

// Changes outputs as the user's display settings would, all in one command
// (one batch of events): each change is an output's name and "disable",
// "enable" or "scale <factor>". sway and KWin; on GNOME Shell only its
// second monitor off and on.
bool changeOutputs(const QList<std::pair<QString, QString>>& changes)
{
    if (compositor() == "gnome") {
        return changes.size() == 1 && changes[0].first == "Meta-1" && changes[0].second.endsWith("able") &&
               mutterMonitors(changes[0].second == "enable");
    }
    QStringList parts;
    for (const auto& [output, what] : changes) {
        parts.append(compositor() == "sway" ? QStringLiteral("output %1 %2").arg(output, what)
                                            : QStringLiteral("%1.%2").arg(output, QString(what).replace(' ', '.')));
    }
    if (compositor() == "sway") return QProcess::execute("swaymsg", {"-q", parts.join("; ")}) == 0;
    if (compositor() == "kwin") return QProcess::execute(LUMORA_TEST_KWIN_OUTPUT, parts) == 0;
    return false;
}

// Where the session's outputs can be changed from a test: the compositor's
// name of its second output, which the tests turn off and on (never the
// first: the order the outputs are listed in stays).
QString secondOutput()
{
    if (compositor() == "sway") return "HEADLESS-2";
    if (compositor() == "kwin") return "Virtual-1";
    if (compositor() == "gnome") return "Meta-1";
    return {};
}
// Whether it can change an output's scale.
bool scalesOutputs()
{
    return compositor() == "sway" || compositor() == "kwin";
}

// The panels Lumora has now, deleted ones gone.
int livePanels()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int panels = 0;
    for (QWidget* widget : QApplication::allWidgets()) panels += qobject_cast<OverlaySurface*>(widget) != nullptr;
    return panels;
}

// The real program in a runtime folder of its own, as a user starts it.
class Program {
public:
    Program()
    {
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
        environment_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        QDir().mkpath(dir_.filePath("runtime"));
        QFile::setPermissions(dir_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process_.setProcessEnvironment(environment_);
        process_.start(LUMORA_BINARY, {});
    }
    ~Program()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }
    QString socket() const { return dir_.filePath("runtime/lumora.socket"); }
    bool listening() { return test::eventually([&] { return QFile::exists(socket()); }, 30); }
    // `lumora <command>`'s status.
    int command(const QString& name)
    {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(LUMORA_BINARY, {name});
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitCode();
    }
    QProcess& process() { return process_; }
    // Milliseconds from now until the program ended; -1 when it runs on
    // after `seconds`.
    qint64 endsWithin(int seconds)
    {
        QElapsedTimer timer;
        timer.start();
        if (!test::eventually([&] { return process_.state() == QProcess::NotRunning; }, seconds)) return -1;
        return timer.elapsed();
    }

private:
    QTemporaryDir dir_;
    QProcessEnvironment environment_;
    QProcess process_;
};

class LayerShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (inSession()) platform_ = Platform::create();
    }

    std::unique_ptr<Platform> platform_;
};

TEST_F(LayerShellTest, OutputsAreTheCompositorsWithTheirScales)
{
    LUMORA_REQUIRE_COMPOSITOR();
    // No Wayland compositor lets a program grab keys: the settings say
    // where to bind one instead.
    EXPECT_FALSE(platform_->hotKey().canGrab());
    // GNOME offers no layer shell: the overlays go through XWayland there.
    EXPECT_EQ(platform_->onLayerShell(), compositor() != "gnome");
    EXPECT_EQ(platform_->isXWayland(), compositor() == "gnome");
    const QList<DisplayInfo> displays = platform_->displays().list();
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ(displays[0].frame, QRect(0, 0, 1440, 900));
    if (compositor() != "kwin") {
        EXPECT_EQ(displays[1].frame.size(), QSize(1280, 800));
    }
    if (compositor() == "sway") {
        EXPECT_EQ(displays[1].frame, QRect(1440, 0, 1280, 800));
        EXPECT_EQ(displays[1].scale, 2);
    }
    for (const DisplayInfo& display : displays) EXPECT_FALSE(display.name.isEmpty());
}

// A session-wide QT_QPA_PLATFORM=wayland (as sway and Hyprland users set)
// once left the overlays floating in one output's middle.
TEST_F(LayerShellTest, TheProgramChoosesWhatWorksAndSaysSo)
{
    LUMORA_REQUIRE_COMPOSITOR();
    LUMORA_REQUIRE_TEST_HOOKS();
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("XDG_CONFIG_HOME", home.path());
    const test::SampleRun run = test::runSample(LUMORA_BINARY, environment);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "sample ready, displays=2, fullScreen=false, reducedMotion=false\n");
    const QString& said = run.errors;
    EXPECT_TRUE(said.startsWith(compositor() == "gnome" ? "lumora: Wayland without the layer shell: overlays and "
                                                          "windows through XWayland"
                                                        : "lumora: Wayland with the layer shell"))
        << said.toStdString();
}

TEST_F(LayerShellTest, DecorationsLetClicksThroughToTheWindowUnderThem)
{
    LUMORA_REQUIRE_COMPOSITOR();
    test::WaylandInput* input = test::WaylandInput::get();
    ASSERT_TRUE(input);
    test::NativeWindow window;
    ASSERT_TRUE(window.shown());
    // The pointer starts away from every decoration.
    ASSERT_TRUE(input->moveTo(QPoint(700, 800)));
    Desktop desktop(*platform_);
    desktop.decorate(true, Couplet::make("春满人间", "福到万家"), Language::simplified);
    ASSERT_TRUE(test::eventually([&] { return allShown(desktop.decorations()); }));

    // A lantern, the cord between two, and the middle of a scroll on the
    // first output: each reaches the window below. A user's pointer
    // arrives before it clicks.
    const OverlaySurface* scroll = desktop.decorations().front();
    const QPoint strip = desktop.decorations()[desktop.decorations().size() - 2]->geometry().topLeft();
    const QList<QPoint> targets{strip + QPoint(200, 40), strip + QPoint(170, 12), scroll->geometry().center()};
    for (const QPoint& at : targets) {
        // The hand comes in, slows down and clicks.
        ASSERT_TRUE(input->moveTo(at - QPoint(6, 3)));
        if (platform_->isXWayland()) {
            ASSERT_TRUE(test::eventually([&] {
                for (const OverlaySurface* panel : desktop.decorations()) {
                    if (panel->isVisible() && panel->geometry().contains(at)) return false;
                }
                return true;
            })) << "a decoration stays under the pointer at " << at.x() << "," << at.y();
        }
        ASSERT_TRUE(input->click(at));
    }
    ASSERT_TRUE(test::eventually([&] { return window.presses().size() == targets.size(); }))
        << window.presses().size() << " of " << targets.size() << " clicks arrived";
}

TEST_F(LayerShellTest, AFullScreenWindowIsSeenAndRefusesDecorationsAndRounds)
{
    LUMORA_REQUIRE_COMPOSITOR();
    std::optional<SessionManager> gnome;
    // GNOME lists no windows to clients: a video player's idle inhibition
    // is the sign. Its session manager runs before Lumora starts.
    if (compositor() == "gnome") {
        gnome.emplace();
        platform_ = Platform::create();
    }
    EXPECT_FALSE(platform_->fullScreen().isFullScreen());
    test::NativeWindow window(true);
    ASSERT_TRUE(window.shown());
    if (gnome) gnome->inhibitIdle(true);
    ASSERT_TRUE(test::eventually([&] { return platform_->fullScreen().isFullScreen(); }));
    Desktop desktop(*platform_);
    desktop.decorate(true, Couplet::make("A", "B"), Language::english);
    EXPECT_TRUE(desktop.decorations().isEmpty());
    desktop.play(*desktop.screen(), Language::english, {}, {});
    EXPECT_FALSE(desktop.running());
    if (gnome) {
        gnome->inhibitIdle(false);
        EXPECT_TRUE(test::eventually([&] { return !platform_->fullScreen().isFullScreen(); }));
    }
}

TEST_F(LayerShellTest, ARoundOpensOnTheOutputInUseAndEscEndsIt)
{
    LUMORA_REQUIRE_COMPOSITOR();
    test::WaylandInput* input = test::WaylandInput::get();
    ASSERT_TRUE(input);
    QString expected = platform_->displays().list().front().name;
    if (compositor() == "sway") {
        // The user works on the second output.
        ASSERT_EQ(QProcess::execute("swaymsg", {"-q", "focus", "output", "HEADLESS-2"}), 0);
        expected = "HEADLESS-2";
    }
    test::NativeWindow window;
    ASSERT_TRUE(window.shown());
    if (compositor() == "gnome") {
        // XWayland's pointer is stale over Wayland windows: the display of
        // the last click on one of Lumora's own windows is the one in use.
        const DisplayInfo right = platform_->displays().list().back();
        QWidget own;
        own.setGeometry(QRect(right.frame.center(), QSize(200, 100)));
        own.show();
        ASSERT_TRUE(test::eventually([&] { return own.windowHandle() && own.windowHandle()->isExposed(); }));
        expected = right.name;
        // Clicked again until it lands: a new window takes no input while
        // GNOME Shell animates it in.
        ASSERT_TRUE(test::eventually([&] {
            input->click(own.geometry().center());
            QCoreApplication::processEvents();
            return platform_->displays().underPointer()->name == expected;
        }));
    }
    const std::optional<DisplayInfo> display = [&] {
        std::optional<DisplayInfo> found;
        test::eventually([&] { return (found = platform_->displays().underPointer()) && found->name == expected; });
        return found;
    }();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->name, expected);

    Desktop desktop(*platform_);
    bool finished = false;
    desktop.play(*display, Language::english, {}, [&](Round) { finished = true; });
    ASSERT_TRUE(desktop.running());
    ASSERT_TRUE(test::eventually([&] { return allShown({desktop.interactive()}); }));
    if (platform_->onLayerShell()) {
        EXPECT_EQ(desktop.interactive()->scale(), display->scale);
        EXPECT_EQ(desktop.interactive()->size(), display->frame.size());
    } else {
        EXPECT_TRUE(display->frame.contains(desktop.interactive()->geometry().center()));
        ASSERT_TRUE(test::eventually([&] { return desktop.interactive()->isActiveWindow(); }));
    }
    ASSERT_TRUE(input->key("Escape", KEY_ESC));
    EXPECT_TRUE(test::eventually([&] { return finished; }));
    EXPECT_FALSE(desktop.running());
    // The window under the round took none of it.
    EXPECT_TRUE(window.presses().isEmpty());
}

// The key bound to `lumora rain` often starts Lumora: the window the user
// works in was there first, and the round goes to its output all the same.
TEST_F(LayerShellTest, AWindowFocusedBeforeLumoraStartedChoosesTheOutput)
{
    LUMORA_REQUIRE_COMPOSITOR();
    if (compositor() == "gnome") GTEST_SKIP() << "GNOME lists no windows to other programs";
    const DisplayInfo right = platform_->displays().list().back();
    if (compositor() == "sway") {
        ASSERT_EQ(QProcess::execute("swaymsg", {"-q", "focus", "output", right.name}), 0);
    } else {
        // KWin opens a window on the output under the pointer.
        test::WaylandInput* input = test::WaylandInput::get();
        ASSERT_TRUE(input);
        ASSERT_TRUE(input->moveTo(right.frame.center()));
    }
    test::NativeWindow window;
    ASSERT_TRUE(window.shown());
    platform_.reset();
    const auto started = Platform::create();
    std::optional<DisplayInfo> display;
    EXPECT_TRUE(test::eventually([&] { return (display = started->displays().underPointer()) && display->name == right.name; }))
        << (display ? qPrintable(display->name) : "no display");
    // And the round goes there.
    Desktop desktop(*started);
    desktop.play(*desktop.screen(), Language::english, {}, {});
    ASSERT_TRUE(test::eventually([&] { return allShown({desktop.interactive()}); }));
    EXPECT_EQ(desktop.interactive()->size(), right.frame.size());
    EXPECT_TRUE(right.frame.contains(desktop.interactive()->geometry().center()));
}

// `lumora quit` ends the program during a round at once on every desktop.
TEST_F(LayerShellTest, QuitDuringARoundEndsTheProgram)
{
    LUMORA_REQUIRE_COMPOSITOR();
    platform_.reset();
    Program lumora;
    ASSERT_TRUE(lumora.listening());
    ASSERT_EQ(lumora.command("rain"), 0);
    ASSERT_EQ(lumora.command("quit"), 0);
    const qint64 ms = lumora.endsWithin(10);
    EXPECT_GE(ms, 0) << "still running 10 s after quit";
    RecordProperty("quit_ms", int(ms));
    std::printf("%s: ended %lld ms after quit\n", qPrintable(compositor()), (long long)ms);
    EXPECT_EQ(lumora.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lumora.process().exitCode(), 0);
    EXPECT_FALSE(QFile::exists(lumora.socket()));
}

TEST_F(LayerShellTest, LanternsAreDrawnAtTheOutputsScale)
{
    LUMORA_REQUIRE_COMPOSITOR();
    if (compositor() != "sway") GTEST_SKIP() << "screenshots through grim on wlroots only";
    qputenv("LUMORA_REDUCE_MOTION", "1");
    auto platform = Platform::create();
    qunsetenv("LUMORA_REDUCE_MOTION");
    Desktop desktop(*platform);
    desktop.decorate(true, std::nullopt, Language::english);
    ASSERT_TRUE(test::eventually([&] { return allShown(desktop.decorations()); }));
    const OverlaySurface* right = desktop.decorations().back();
    ASSERT_EQ(right->scale(), 2);
    const auto* strip = qobject_cast<const LanternStrip*>(right->content());
    ASSERT_TRUE(strip);

    // The still strip at 2x over the output's own background is what the
    // screenshot holds, pixel for pixel: an upscaled 1x picture would be
    // soft at every edge.
    const QImage shot = screenshot("HEADLESS-2");
    ASSERT_EQ(shot.size(), QSize(2560, 1600));
    const QImage still = strip->stillPicture();
    ASSERT_EQ(still.size(), QSize(2560, 2 * right->height()));
    QImage expected(still.size(), QImage::Format_ARGB32);
    expected.fill(shot.pixel(0, shot.height() - 1));
    {
        QPainter p(&expected);
        QImage pixels = still;
        pixels.setDevicePixelRatio(1);  // one pixel of it for one of the screenshot
        p.drawImage(QPoint(0, 0), pixels);
    }
    int off = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 3 || std::abs(qGreen(a) - qGreen(b)) > 3 ||
                std::abs(qBlue(a) - qBlue(b)) > 3) {
                ++off;
            }
        }
    }
    EXPECT_LE(off, expected.width() * expected.height() / 1000) << off << " pixels differ";
}

// Qt paints nothing of a layer-shell panel: a hidden backing store beside
// the surface's own buffers once held a copy of every panel, and the GL
// stack Qt's Wayland store loads for it, about 55 MB with lanterns on two
// outputs.
TEST_F(LayerShellTest, QtKeepsNoPixelsOfTheLayerPanels)
{
    LUMORA_REQUIRE_COMPOSITOR();
    if (!platform_->onLayerShell()) GTEST_SKIP() << "no layer shell";
    Desktop desktop(*platform_);
    desktop.decorate(true, Couplet::make("春满人间", "福到万家"), Language::simplified);
    ASSERT_TRUE(test::eventually([&] { return allShown(desktop.decorations()); }));
    const auto* strip = qobject_cast<const LanternStrip*>(desktop.decorations().back()->content());
    ASSERT_TRUE(strip);
    // Swing steps drawn since, through the same path.
    const long long before = strip->lanternRepaints();
    ASSERT_TRUE(test::eventually([&] { return strip->lanternRepaints() > before + 10; }));
    for (const OverlaySurface* panel : desktop.decorations()) {
        const QBackingStore* store = panel->backingStore();
        EXPECT_TRUE(!store || store->size().isEmpty()) << store->size().width() << "x" << store->size().height();
    }
}

// The lanterns as the compositor's sub-surfaces over the cord, after 50
// swing steps sent faster than the compositor shows them, are on each
// output (at 1x and 2x) what a full repaint of the strip paints, over the
// output's background (compared where grim takes screenshots: wlroots);
// the panel under them gives back the buffer it does not show, and their
// frames go with the panel.
TEST_F(LayerShellTest, LanternsLookTheSameAsSubSurfacesAndRepainted)
{
    LUMORA_REQUIRE_COMPOSITOR();
    if (!platform_->onLayerShell()) GTEST_SKIP() << "no layer shell";
    const bool shots = compositor() == "sway";
    const double t = 50 * LanternStrip::kStepMs / 1000.0;
    for (const DisplayInfo& display : platform_->displays().list()) {
        const QRect frame(display.visibleFrame.topLeft(), QSize(display.visibleFrame.width(), 124));
        const QRect pixels(QPoint(), (QSizeF(frame.size()) * display.scale).toSize());
        const QImage before = shots ? screenshot(display.name) : QImage(1, 1, QImage::Format_ARGB32);
        ASSERT_FALSE(before.isNull());

        qputenv("LUMORA_FULL_REPAINT", "1");
        LanternStrip reference(frame.size(), false, display.scale);
        qunsetenv("LUMORA_FULL_REPAINT");
        reference.showAt(t);
        QImage painted(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        painted.setDevicePixelRatio(display.scale);
        reference.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
        painted.setDevicePixelRatio(1);
        QImage expected(pixels.size(), QImage::Format_ARGB32);
        expected.fill(before.pixel(0, before.height() - 1));
        QPainter(&expected).drawImage(QPoint(), painted);

        {
            std::unique_ptr<OverlaySurface> overlay(
                platform_->makeOverlay({frame, OverlaySurface::Kind::decoration, &display}));
            auto* strip = new LanternStrip(frame.size(), false, display.scale, &platform_->pictures());
            overlay->setContent(strip);
            overlay->present();
            ASSERT_TRUE(test::eventually([&] { return overlay->isOnScreen(); }));
            for (int k = 0; k <= 50; ++k) strip->showAt(k * LanternStrip::kStepMs / 1000.0);
            EXPECT_TRUE(test::eventually([&] { return strip->caughtUp(); }));
            EXPECT_TRUE(strip->showsOnStage());
            EXPECT_GT(LayerStage::setsAlive(), 0);
            // The panel under the sprites, drawn once, keeps one buffer.
            const auto* layer = dynamic_cast<const LayerOverlay*>(overlay.get());
            ASSERT_TRUE(layer);
            EXPECT_TRUE(test::eventually([&] { return layer->surface() && layer->surface()->buffersHeld() == 1; }));
            QImage shown;
            if (shots) {
                EXPECT_TRUE(test::eventually([&] {
                    shown = screenshot(display.name).copy(pixels);
                    return test::samePicture(shown, expected);
                })) << display.name.toStdString() << ": " << test::samePicture(shown, expected).message();
            }
        }
        EXPECT_EQ(LayerStage::setsAlive(), 0);
    }
}

// An output that comes and outputs that change together while couplets
// hang: the desktop hangs everything anew once per batch of changes, never
// from inside another hanging (a nested one once walked a list being
// rebuilt, and crashed). Late: sway's headless outputs cannot be taken away
// again, so the next tests find three.
TEST_F(LayerShellTest, OutputsComingAndChangingTogetherRehangCleanly)
{
    LUMORA_REQUIRE_COMPOSITOR();
    if (compositor() != "sway") GTEST_SKIP() << "outputs made through swaymsg";
    const auto sway = [](const QString& command) { return QProcess::execute("swaymsg", {"-q", command}) == 0; };
    Desktop desktop(*platform_);
    const auto couplet = Couplet::make("春满人间", "福到万家");
    int hangings = 0;
    const auto hang = [&] {
        ++hangings;
        desktop.decorate(true, couplet, Language::simplified);
    };
    QObject::connect(&platform_->displays(), &Displays::changed, &desktop, hang);
    hang();
    // Two scrolls and a lantern strip on every output, each on screen.
    const auto hungOn = [&](qsizetype outputs) {
        return platform_->displays().list().size() == outputs && desktop.decorations().size() == 3 * outputs &&
               allShown(desktop.decorations());
    };
    ASSERT_TRUE(test::eventually([&] { return hungOn(2); }));
    ASSERT_TRUE(sway("create_output"));
    ASSERT_TRUE(test::eventually([&] { return hungOn(3); }));
    const auto widths = [&](int first, int second) {
        const auto displays = platform_->displays().list();
        return hungOn(3) && displays[0].frame.width() == first && displays[1].frame.width() == second;
    };
    for (int i = 0; i < 3; ++i) {
        // Both old outputs in one command: one batch of events.
        ASSERT_TRUE(sway("output HEADLESS-1 scale 1.5; output HEADLESS-2 scale 1"));
        ASSERT_TRUE(test::eventually([&] { return widths(960, 2560); }));
        ASSERT_TRUE(sway("output HEADLESS-1 scale 1; output HEADLESS-2 scale 2"));
        ASSERT_TRUE(test::eventually([&] { return widths(1440, 1280); }));
    }
    EXPECT_GE(hangings, 1 + 1 + 2 * 3);
}

// A working day's displays, with lanterns and couplets up and a round on
// the first output: the second output going and coming back (added, on
// sway) and changing its scale (sway, KWin) takes down and hangs only its
// own panels, the round plays on; both
// outputs changed in one command hang both anew and end the round, whose
// output changed; the round's own output going ends it without a card.
// Nothing is left over: every panel Lumora has is one the desktop lists.
TEST_F(LayerShellTest, OutputsGoingComingAndScalingTouchOnlyTheirOwnPanels)
{
    LUMORA_REQUIRE_COMPOSITOR();
    const QString second = secondOutput();
    if (second.isEmpty()) GTEST_SKIP() << "outputs changed through swaymsg, KWin's or Mutter's display settings";
    Desktop desktop(*platform_);
    QObject::connect(&platform_->displays(), &Displays::changed, &desktop, &Desktop::followDisplays);
    int interrupted = 0;
    QObject::connect(&desktop, &Desktop::roundInterrupted, &desktop, [&] { ++interrupted; });
    desktop.decorate(true, Couplet::make("春满人间", "福到万家"), Language::simplified);
    const auto display = [&](const QString& name) -> std::optional<DisplayInfo> {
        for (const DisplayInfo& d : platform_->displays().list()) {
            if (d.name == name) return d;
        }
        return std::nullopt;
    };
    const QString first = platform_->displays().list().front().name;
    // Lumora's name for the second: XWayland names a monitor anew each
    // time it comes.
    const auto other = [&] {
        if (compositor() != "gnome") return second;
        for (const DisplayInfo& d : platform_->displays().list()) {
            if (d.name != first) return d.name;
        }
        return QString();
    };
    ASSERT_TRUE(display(other()));
    const qreal secondScale = display(other())->scale;
    // Two scrolls and a strip on each output, all on screen.
    const auto hungOn = [&](qsizetype outputs) {
        return platform_->displays().list().size() == outputs && desktop.decorations().size() == 3 * outputs &&
               allShown(desktop.decorations());
    };
    const qsizetype outputs = platform_->displays().list().size();
    ASSERT_TRUE(test::eventually([&] { return hungOn(outputs); }));
    // Back as it was: GNOME Shell's panel takes its room on a monitor that
    // came back a moment after the monitor itself.
    const QRect secondVisible = display(other())->visibleFrame;
    const auto back = [&](qsizetype outputs) {
        return hungOn(outputs) && display(other()) && display(other())->visibleFrame == secondVisible;
    };
    const auto panelsOn = [&](const QString& name) {
        QList<QPointer<OverlaySurface>> panels;
        const std::optional<DisplayInfo> d = display(name);
        for (OverlaySurface* panel : desktop.decorations()) {
            if (d && d->frame.contains(panel->geometry().center())) panels.append(panel);
        }
        return panels;
    };
    const auto play = [&](const QString& name, bool* finished) {
        desktop.play(*display(name), Language::english, {}, [finished](Round) { *finished = true; });
        return test::eventually([&] { return allShown({desktop.interactive()}); });
    };
    bool finished = false;
    ASSERT_TRUE(play(first, &finished));
    const RainView* round = desktop.rain();
    const QList<QPointer<OverlaySurface>> firstPanels = panelsOn(first);
    ASSERT_EQ(firstPanels.size(), 3);

    // sway 1.7 cannot take a headless output away (it fails to commit
    // one disabled): it gets one more instead, and keeps it.
    if (compositor() == "sway") {
        ASSERT_TRUE(QProcess::execute("swaymsg", {"-q", "create_output"}) == 0);
        ASSERT_TRUE(test::eventually([&] { return hungOn(outputs + 1); }));
    }
    // The frames of a strip on the compositor's sub-surfaces go with its
    // output, unless a strip of the same scale shares them.
    const int sets = LayerStage::setsAlive();
    const bool ownFrames = sets > 0 && display(first)->scale != secondScale;
    for (int i = 0; i < (compositor() == "sway" ? 0 : 3); ++i) {  // KWin, GNOME
        SCOPED_TRACE(i);
        ASSERT_TRUE(changeOutputs({{second, "disable"}}));
        ASSERT_TRUE(test::eventually([&] { return hungOn(outputs - 1); }));
        if (ownFrames) {
            EXPECT_LT(LayerStage::setsAlive(), sets);
        }
        ASSERT_TRUE(changeOutputs({{second, "enable"}}));
        ASSERT_TRUE(test::eventually([&] { return back(outputs); }));
    }
    EXPECT_EQ(panelsOn(first), firstPanels) << "the first output's panels were hung again";
    EXPECT_EQ(desktop.rain(), round) << "the round on the first output ended";
    EXPECT_EQ(interrupted, 0);
    const qsizetype now = platform_->displays().list().size();
    if (scalesOutputs()) {
        // A scale change on the second output: its panels come at the new
        // scale, the first output's stay, and so does the round.
        const qreal newScale = secondScale == 2 ? 1 : 2;
        ASSERT_TRUE(changeOutputs({{second, QStringLiteral("scale %1").arg(newScale)}}));
        ASSERT_TRUE(test::eventually([&] {
            const auto panels = panelsOn(other());
            return hungOn(now) && panels.size() == 3 &&
                   std::all_of(panels.begin(), panels.end(), [&](const auto& p) { return p->scale() == newScale; });
        }));
        EXPECT_EQ(panelsOn(first), firstPanels);
        EXPECT_EQ(desktop.rain(), round);
        EXPECT_EQ(interrupted, 0);
        EXPECT_EQ(livePanels(), desktop.decorations().size() + 1) << "a panel nobody lists";

        // Both outputs in one command: everything anew, once, and the round
        // on the changed first output ends without its card.
        ASSERT_TRUE(changeOutputs({{first, "scale 2"}, {second, QStringLiteral("scale %1").arg(secondScale)}}));
        ASSERT_TRUE(test::eventually([&] { return !desktop.running() && display(first)->scale == 2 && hungOn(now); }));
        for (const QPointer<OverlaySurface>& panel : firstPanels) {
            EXPECT_FALSE(panel && desktop.decorations().contains(panel));
        }
        ASSERT_TRUE(changeOutputs({{first, "scale 1"}}));
        ASSERT_TRUE(test::eventually([&] { return display(first)->scale == 1 && hungOn(now); }));
        EXPECT_EQ(interrupted, 1);
    } else {
        EXPECT_EQ(livePanels(), desktop.decorations().size() + 1) << "a panel nobody lists";
        desktop.stopRain();
    }

    // The round's own output goes.
    bool secondFinished = false;
    if (compositor() != "sway") {
        const int before = interrupted;
        ASSERT_TRUE(play(other(), &secondFinished));
        ASSERT_TRUE(changeOutputs({{second, "disable"}}));
        EXPECT_TRUE(test::eventually([&] { return !desktop.running() && hungOn(now - 1); }));
        EXPECT_EQ(interrupted, before + 1);
        ASSERT_TRUE(changeOutputs({{second, "enable"}}));
        ASSERT_TRUE(test::eventually([&] { return back(now); }));
    }
    EXPECT_FALSE(finished || secondFinished) << "a card for a discarded round";
    EXPECT_EQ(display(other())->scale, secondScale);
    EXPECT_EQ(livePanels(), desktop.decorations().size());
}

// A layer surface follows its output's scale while it stays up: a change
// of the integer scale (or of the fractional one, where the compositor
// tells it) reaches the surface without a new one.
TEST_F(LayerShellTest, ASurfaceFollowsItsOutputsScale)
{
    LUMORA_REQUIRE_COMPOSITOR();
    const QString second = secondOutput();
    if (!scalesOutputs()) GTEST_SKIP() << "scales changed through swaymsg or KWin's output management";
    std::optional<DisplayInfo> display;
    for (const DisplayInfo& d : platform_->displays().list()) {
        if (d.name == second) display = d;
    }
    ASSERT_TRUE(display);
    const qreal before = display->scale;
    const qreal after = before == 2 ? 1 : 2;
    std::unique_ptr<OverlaySurface> panel(platform_->makeOverlay(
        {QRect(display->visibleFrame.topLeft(), QSize(200, 100)), OverlaySurface::Kind::decoration, &*display}));
    panel->setContent(new QWidget);
    panel->present();
    ASSERT_TRUE(test::eventually([&] { return panel->isOnScreen(); }));
    EXPECT_EQ(panel->scale(), before);
    ASSERT_TRUE(changeOutputs({{second, QStringLiteral("scale %1").arg(after)}}));
    EXPECT_TRUE(test::eventually([&] { return panel->scale() == after && panel->isOnScreen(); }));
    ASSERT_TRUE(changeOutputs({{second, QStringLiteral("scale %1").arg(before)}}));
    EXPECT_TRUE(test::eventually([&] { return panel->scale() == before; }));
}

}  // namespace
}  // namespace lumora

#include "layer_shell_test.moc"

