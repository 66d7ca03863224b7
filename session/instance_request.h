#pragma once

// The request a peer sends the running instance: one line of printable
// UTF-8, at most maxBytes bytes before its line break. Qt Core only, so the
// reader can be fuzzed alone.
//
// The line is the command, then optional fields, each a space and
// "name=value" with the value percent-encoded (RFC 3986: only unreserved
// characters and %XX). A peer that predates the fields sends the command
// alone; fields of unknown names are passed over, for later peers.
//
//     settings startup-id=host-42-0_TIME1234 activation-token=9f2c
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumora::InstanceRequest {

// Longest request line, in bytes, without its line break.
inline constexpr qsizetype maxBytes = 1024;
// Longest token a field may carry, decoded; launchers' are far shorter.
inline constexpr qsizetype maxTokenBytes = 256;

// What the launch of the sending process gave it for the window it asks
// for: the X11 startup id (DESKTOP_STARTUP_ID) and the Wayland activation
// token (XDG_ACTIVATION_TOKEN). Printable UTF-8 when set.
struct Activation {
    QByteArray startupId;
    QByteArray activationToken;
    bool empty() const { return startupId.isEmpty() && activationToken.isEmpty(); }
    friend bool operator==(const Activation&, const Activation&) = default;
};

// What the bytes received so far amount to.
struct Reading {
    enum class State {
        incomplete,  // no line break yet, and not too long: wait for more
        command,     // `text` is the command, `activation` its launch's tokens
        refused,     // `text` says why, for the answer
    };
    State state = State::incomplete;
    QString text;
    Activation activation;
};

// Reads the first line of `received`; later bytes are ignored.
Reading read(QByteArrayView received);

// `line` (no line break) as printable text: nothing when it is empty, too
// long, not UTF-8, or holds a control or format character.
std::optional<QString> command(QByteArrayView line);

// The request line for `command` with `activation`'s tokens, without the
// line break. A token that is empty, not printable or longer than
// maxTokenBytes is left out: the window then opens without it.
QByteArray encode(const QString& command, const Activation& activation);

// Whether `token` can be sent in a field.
bool sendable(QByteArrayView token);

}  // namespace lumora::InstanceRequest
