#pragma once

// The keyboard map changed under a running program, as when the user picks
// another layout.

#include "tests/support/event_loop.h"

#include <QByteArray>
#include <QProcess>

namespace lumora::test {

// Swaps the keys R and T in the keyboard map for the length of a scope.
class SwappedKeys {
public:
    SwappedKeys()
    {
        QProcess dump;
        dump.start("xmodmap", {"-pke"});
        dump.waitForFinished();
        for (const QByteArray& line : dump.readAllStandardOutput().split('\n')) {
            const auto parts = line.simplified().split(' ');
            if (parts.size() > 3 && parts[0] == "keycode" && parts[3] == "r") r_ = line.simplified();
            if (parts.size() > 3 && parts[0] == "keycode" && parts[3] == "t") t_ = line.simplified();
        }
        ok_ = !r_.isEmpty() && !t_.isEmpty() && apply(swap(r_, t_), swap(t_, r_));
    }
    ~SwappedKeys()
    {
        if (ok_) apply(r_, t_);
    }
    bool ok() const { return ok_; }

private:
    // "keycode 27 = r R" with the symbols of `symbols`: "keycode 27 = t T".
    static QByteArray swap(const QByteArray& code, const QByteArray& symbols)
    {
        return code.left(code.indexOf('=')) + symbols.mid(symbols.indexOf('='));
    }
    static bool apply(const QByteArray& a, const QByteArray& b)
    {
        return run("xmodmap", {"-e", QString::fromUtf8(a), "-e", QString::fromUtf8(b)});
    }

    QByteArray r_, t_;
    bool ok_ = false;
};

}  // namespace lumora::test
