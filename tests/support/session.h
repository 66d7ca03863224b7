#pragma once

// What the desktop tests share: the one Platform of the process, waiting on
// the event loop, tools (xdotool, import, xcompmgr), a plain window to click
// on, and screenshots.

#include "platform/platform.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace lumora::test {

class Session {
public:
    static Platform& platform()
    {
        if (!instance()) instance() = Platform::create();
        return *instance();
    }
    static void release() { instance().reset(); }

private:
    static std::unique_ptr<Platform>& instance()
    {
        static std::unique_ptr<Platform> platform;
        return platform;
    }
};


// A point in Qt's global coordinates as the X server counts pixels.
inline QPoint nativePoint(QPointF global)
{
    QScreen* screen = QGuiApplication::screenAt(global.toPoint());
    if (!screen) return global.toPoint();
    const QPointF origin = screen->geometry().topLeft();
    return (origin + (global - origin) * screen->devicePixelRatio()).toPoint();
}

// Without --sync: xdotool waits for a motion that never comes when the
// pointer already is there. The server handles the XTEST events in order,
// so a click after a move lands where the pointer went.
// A rectangle in Qt's global coordinates as the X server counts pixels.
inline QRect nativeRect(const QRect& global)
{
    QScreen* screen = QGuiApplication::screenAt(global.center());
    const qreal scale = screen ? screen->devicePixelRatio() : 1;
    return QRect(nativePoint(global.topLeft()), (QSizeF(global.size()) * scale).toSize());
}

inline bool movePointer(QPointF global)
{
    const QPoint at = nativePoint(global);
    return run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())}) &&
           eventually([&] { return QCursor::pos() == global.toPoint(); }, 5);
}

inline bool click(QPointF global)
{
    const QPoint at = nativePoint(global);
    return run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

inline bool key(const QString& name) { return run("xdotool", {"key", name}); }

// The composited picture of the whole X screen, as the user would see it.
inline QImage screenshot()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("root.png");
    if (!run("import", {"-window", "root", file})) return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// A plain, managed, frameless window of one colour that counts the clicks
// it receives: the user's window under an overlay.
class Target : public QWidget {
public:
    Target(const QRect& frame, QColor colour) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), colour_(colour)
    {
        setGeometry(frame);
    }

    bool appear()
    {
        show();
        raise();
        return eventually([this] { return isVisible() && windowHandle() && windowHandle()->isExposed(); });
    }

    int clicks = 0;
    QPoint lastClick;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }
    void mousePressEvent(QMouseEvent* event) override
    {
        ++clicks;
        lastClick = event->position().toPoint();
    }

private:
    QColor colour_;
};

// Another program's window, for one scope: what "another application"
// means to Lumora (a window of this process would be one of its own).
class OtherApplication {
public:
    explicit OtherApplication(QPoint at)
    {
        title_ = QStringLiteral("lumora-test-other-%1").arg(QCoreApplication::applicationPid());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("xmessage", {"-title", title_, "-geometry", QStringLiteral("+%1+%2").arg(at.x()).arg(at.y()),
                                    "another application"});
        if (!process_.waitForStarted(10000)) return;
        // Asked again until the window is there: a search that meets a
        // window going away at the same moment may end without an answer.
        eventually(
            [&] {
                QProcess search;
                search.start("xdotool", {"search", "--name", title_});
                if (!search.waitForFinished(10000)) {
                    search.kill();
                    search.waitForFinished();
                    return false;
                }
                id_ = QString::fromUtf8(search.readAllStandardOutput()).split('\n').value(0).trimmed();
                return !id_.isEmpty();
            },
            30);
    }
    ~OtherApplication()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    OtherApplication(const OtherApplication&) = delete;
    OtherApplication& operator=(const OtherApplication&) = delete;

    bool started() const { return !id_.isEmpty(); }
    QString id() const { return id_; }
    // Takes the focus, as a click into it would.
    bool activate() { return run("xdotool", {"windowactivate", "--sync", id_}); }

private:
    QProcess process_;
    QString title_;
    QString id_;
};

// xcompmgr for one scope, waited for through the platform's own watch.
class Compositor {
public:
    Compositor()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("xcompmgr", {});
        started_ = process_.waitForStarted(10000) &&
                   eventually([] { return Session::platform().compositor().isPresent(); });
    }
    ~Compositor()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
        eventually([] { return !Session::platform().compositor().isPresent(); });
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    bool started() const { return started_; }

private:
    QProcess process_;
    bool started_ = false;
};

}  // namespace lumora::test
