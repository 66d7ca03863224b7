// A native window of another application for the Wayland tests: says
// "ready" once painted, then "press X Y" for every press on it (window
// coordinates). Maximised, or in full screen with --full-screen.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class Window : public QWidget {
protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (qEnvironmentVariableIsSet("LUMORA_TEST_WINDOW_MOVES")) {
            std::printf("move %d %d\n", int(event->position().x()), int(event->position().y()));
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        std::printf("press %d %d\n", int(event->position().x()), int(event->position().y()));
        std::fflush(stdout);
    }
    // Painted means the compositor has shown it.
    void paintEvent(QPaintEvent*) override
    {
        if (said_) return;
        said_ = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }

private:
    bool said_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("lumora-test-window"));
    // Frameless and maximised: the whole output is the window, whatever
    // the compositor's placement and decorations.
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setMouseTracking(true);
    if (argc > 1 && std::strcmp(argv[1], "--full-screen") == 0) {
        window.showFullScreen();
    } else {
        window.showMaximized();
    }
    return app.exec();
}
