#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalSocket;

namespace lumora {

// One Lumora per user. The running instance listens on a local socket in
// the user's runtime directory; a second `lumora` reaches it with
// sendCommand() instead of starting another tray icon. The protocol is one
// UTF-8 line each way: the command ("rain", "quit", …), then the answer
// "<status> <message>" with line breaks and backslashes in the message
// escaped as "\n" and "\\".
//
//     SingleInstance instance;
//     if (instance.listen() == SingleInstance::Listen::taken)
//         return report(sendCommand("rain"));
//     instance.handle = [&](const QString& command) { return controller.command(command); };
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
        taken,      // another live instance answers on the name
        failed,     // no socket could be made; errorString() says why
    };

    // Longest request line, in bytes, without its line break.
    static constexpr qsizetype maxRequestBytes = 1024;

    // `name` is the socket's path; its directory must belong to the user
    // and be closed to everyone else (mode 0700).
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name unless a live instance holds it. A socket file left by
    // a crashed run is removed and taken over; a lock file next to it makes
    // simultaneous starts take turns, so exactly one of them listens.
    Listen listen();
    QString errorString() const { return error_; }
    QString name() const { return name_; }

    // Answers each well-formed command from a peer of the same user. Unset,
    // every command is refused with status 1.
    std::function<Reply(const QString& command)> handle;

    // "lumora.socket" in $XDG_RUNTIME_DIR; where that is missing or unsafe,
    // in a per-user directory under the temporary directory.
    static QString defaultName();

private:
    void accept();
    void read(QLocalSocket* peer);
    void answer(QLocalSocket* peer, const Reply& reply);

    QString name_;
    QString error_;
    QLocalServer server_;
};

// Sends `command` to the running instance and waits for its answer, at most
// `timeoutMs` in all. Nothing when no instance of this user answers in time
// or the answer cannot be read. A command that is not one clean line is not
// sent and gets status 2.
std::optional<SingleInstance::Reply> sendCommand(const QString& command,
                                                 const QString& name = SingleInstance::defaultName(),
                                                 int timeoutMs = 3000);

}  // namespace lumora
