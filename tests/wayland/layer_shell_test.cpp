// The overlays on real Wayland compositors: layer-shell surfaces on sway and
// KWin, X11 windows through XWayland on GNOME Shell; driven through the
// compositor's own test input and screenshots.

#include "overlays/desktop.h"
#include "overlays/lantern_strip.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "platform/platform.h"
#include "platform/wayland/layer_stage.h"
#include "tests/support/event_loop.h"
#include "tests/support/image_difference.h"
#include "tests/support/native_window.h"
#include "tests/support/sample_run.h"
#include "tests/support/wayland_input.h"

#include <QBackingStore>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <linux/input-event-codes.h>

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
        if (!panel->isOnScreen()) return false;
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
    if (compositor() != "sway") GTEST_SKIP() << "a window placed on an output through swaymsg";
    ASSERT_EQ(QProcess::execute("swaymsg", {"-q", "focus", "output", "HEADLESS-2"}), 0);
    test::NativeWindow window;
    ASSERT_TRUE(window.shown());
    const auto started = Platform::create();
    std::optional<DisplayInfo> display;
    EXPECT_TRUE(test::eventually([&] { return (display = started->displays().underPointer()) && display->name == "HEADLESS-2"; }))
        << (display ? qPrintable(display->name) : "no display");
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
// their frames are given back with the panel.
TEST_F(LayerShellTest, LanternsLookTheSameAsSubSurfacesAndRepainted)
{
    LUMORA_REQUIRE_COMPOSITOR();
    if (!platform_->onLayerShell()) GTEST_SKIP() << "no layer shell";
    const bool shots = compositor() == "sway";
    const double t = 50 / 15.0;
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
            for (int k = 0; k <= 50; ++k) strip->showAt(k / 15.0);
            EXPECT_TRUE(test::eventually([&] { return strip->caughtUp(); }));
            EXPECT_TRUE(strip->showsOnStage());
            EXPECT_GT(LayerStage::setsAlive(), 0);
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
// rebuilt, and crashed). Last: sway's headless outputs cannot be taken away
// again, so the next tests would find three.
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

}  // namespace
}  // namespace lumora

#include "layer_shell_test.moc"

