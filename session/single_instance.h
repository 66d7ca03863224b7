#pragma once

#include "core/unique_fd.h"
#include "session/instance_request.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class QLocalSocket;
class QSocketNotifier;

namespace lumora {

// One Lumora per user. The running instance listens on a local socket in
// the user's runtime directory; a second `lumora` reaches it with
// sendCommand() instead of starting another tray icon. The protocol is one
// UTF-8 line each way: the command ("rain", "quit", …) with the tokens of
// the sender's launch (see instance_request.h), then the answer
// "<status> <message>" with line breaks and backslashes in the message
// escaped as "\n" and "\\".
//
//     SingleInstance instance;
//     if (instance.listen() == SingleInstance::Listen::taken)
//         return report(sendCommand("rain"));
//     instance.handle = [&](const QString& command, const Activation& activation) {
//         return controller.command(command, activation);
//     };
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The answer to a command. `status` is the exit status the sending
    // process gives: 0 done, 1 refused (such as in full screen), 2 a command
    // or request the instance does not know.
    struct Reply {
        int status = 0;
        QString message;
        bool operator==(const Reply&) const = default;
    };

    enum class Listen {
        listening,  // this process is the instance
        taken,      // another instance is alive on the name (it may not answer: stopped, busy)
        failed,     // no socket could be made; errorString() says why
    };

    // Longest request line, in bytes, without its line break.
    static constexpr qsizetype maxRequestBytes = InstanceRequest::maxBytes;

    // What a peer may take. A flood of connections that send nothing must
    // neither pile up nor keep the user's commands waiting: every pending
    // connection is taken at once, one that has sent nothing soon is hung
    // up on, and at the limit the oldest silent one makes room.
    struct Limits {  // the program uses the defaults; tests shorten the wait
        std::chrono::milliseconds wait{3000};       // a peer's whole stay: request, answer, hang-up
        std::chrono::milliseconds firstByte{500};  // until its first byte
        int peers = 64;                             // held at once
    };

    // `name` is the socket's path; its directory must belong to the user
    // and be closed to everyone else (mode 0700).
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    SingleInstance(QString name, Limits limits, QObject* parent = nullptr);
    ~SingleInstance() override;  // closes the socket and removes its file, if still ours

    // Takes the name unless a live instance holds it. Only a socket nobody
    // listens on (the connection is refused) is left by a crashed run, and
    // is removed and taken over; one whose queue is full or that does not
    // answer is alive. A lock file next to it makes simultaneous starts take
    // turns, so exactly one of them listens.
    Listen listen();
    QString errorString() const { return error_; }
    QString name() const { return name_; }

    using Activation = InstanceRequest::Activation;
    // Answers each well-formed command from a peer of the same user, with
    // the tokens its launch gave it (none from an older peer). Unset, every
    // command is refused with status 1.
    std::function<Reply(const QString& command, const Activation& activation)> handle;

    // Where the socket goes: "lumora.socket" in $XDG_RUNTIME_DIR when that
    // is the user's own private directory, else in "lumora-<uid>" under the
    // temporary directory, made private. Another user can make that folder
    // first, so there may be no safe place: then `name` is empty and
    // `problem` says why in a few words. A runtime directory passed over
    // for not being private is said in `problem` too.
    struct Place {
        QString name;
        QString problem;
    };
    static Place defaultPlace();
    static QString defaultName() { return defaultPlace().name; }

private:
    struct Peer {
        QLocalSocket* socket;
        bool spoke = false;  // has sent a byte
    };

    void accept();
    bool dropSilentPeer();
    bool spoke(Peer& peer);
    void drop(QLocalSocket* peer);
    void serve(UniqueFd descriptor);
    void read(QLocalSocket* peer);
    void answer(QLocalSocket* peer, const Reply& reply);
    void resume();
    void close();

    QString name_;
    Limits limits_;
    QString error_;
    UniqueFd listener_;
    dev_t device_ = 0;  // the socket file we made, so we never remove another's
    ino_t inode_ = 0;
    std::unique_ptr<QSocketNotifier> incoming_;
    QTimer retry_;  // after running out of file descriptors
    std::list<Peer> peers_;  // oldest first
    bool starved_ = false;  // said once until a connection is taken again
    bool closing_ = false;
};

// Why sendCommand() gave nothing.
enum class NoAnswer {
    nobody,        // no instance of this user: nothing listens on the name (refused, or no file)
    notAnswering,  // one is there but does not answer in time: stopped, hung, its queue full
};

// Sends `command` to the running instance and waits for its answer, at most
// `timeoutMs` in all; a full queue is tried again until then. Nothing when
// no instance of this user answers in time or the answer cannot be read;
// `why`, when given, then tells which. A command that is not one clean line
// is not sent and gets status 2. `activation` goes with it, for a command
// that opens a window; a token that cannot be sent is left out.
std::optional<SingleInstance::Reply> sendCommand(const QString& command,
                                                 const QString& name = SingleInstance::defaultName(),
                                                 int timeoutMs = 3000, NoAnswer* why = nullptr,
                                                 const SingleInstance::Activation& activation = {});

}  // namespace lumora
