#pragma once

// The request a peer sends the running instance: one line of printable
// UTF-8, at most maxBytes bytes before its line break. Qt Core only, so the
// reader can be fuzzed alone.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumora::InstanceRequest {

// Longest request line, in bytes, without its line break.
inline constexpr qsizetype maxBytes = 1024;

// What the bytes received so far amount to.
struct Reading {
    enum class State {
        incomplete,  // no line break yet, and not too long: wait for more
        command,     // `text` is the command
        refused,     // `text` says why, for the answer
    };
    State state = State::incomplete;
    QString text;
};

// Reads the first line of `received`; later bytes are ignored.
Reading read(QByteArrayView received);

// `line` (no line break) as a command: nothing when it is empty, too long,
// not UTF-8, or holds a control or format character.
std::optional<QString> command(QByteArrayView line);

}  // namespace lumora::InstanceRequest
