#include "session/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStringDecoder>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

namespace lumora {

namespace {

// The longest answer read back; the instance's messages are one sentence.
constexpr qsizetype maxReplyBytes = 64 * 1024;
// Taking turns at start-up lasts as long as one probe and one listen;
// the bound only ends a hang of a peer that holds the lock.
constexpr int lockWaitMs = 10000;
constexpr int probeMs = 1000;
// Between attempts to connect while the instance's queue is full.
constexpr int queueRetryMs = 20;
// Connections the kernel holds until the event loop takes them; beyond
// them a connection is refused for now (EAGAIN), which is not a dead instance.
constexpr int backlog = 64;
// How long to stop taking connections after running out of descriptors.
constexpr int retryMs = 250;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The user on the other end of a connected local socket.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 || getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

QByteArray encodeReply(const SingleInstance::Reply& reply)
{
    QString message = reply.message;
    message.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QByteArray::number(reply.status) + ' ' + message.toUtf8() + '\n';
}

std::optional<SingleInstance::Reply> decodeReply(QByteArray line)
{
    if (!line.endsWith('\n')) return std::nullopt;
    line.chop(1);
    const qsizetype space = line.indexOf(' ');
    if (space < 1) return std::nullopt;
    bool ok = false;
    const int status = line.left(space).toInt(&ok);
    if (!ok || status < 0 || status > 255) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString escaped = decoder(line.mid(space + 1));
    if (decoder.hasError()) return std::nullopt;
    QString message;
    message.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != QLatin1Char('\\')) {
            message += escaped[i];
            continue;
        }
        if (++i == escaped.size()) return std::nullopt;
        if (escaped[i] == QLatin1Char('n')) {
            message += QLatin1Char('\n');
        } else if (escaped[i] == QLatin1Char('\\')) {
            message += QLatin1Char('\\');
        } else {
            return std::nullopt;
        }
    }
    return SingleInstance::Reply{status, message};
}

// Why `directory` may not hold the socket, or nothing when it may: it must
// be the user's own and closed to everyone else, or another user could
// take the name or listen in. A missing last component is made so.
std::optional<QString> unsafeDirectory(const QString& directory)
{
    const QByteArray path = QFile::encodeName(directory);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return QStringLiteral("cannot make %1: %2").arg(directory, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info{};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return QStringLiteral("%1 is not a directory").arg(directory);
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("%1 belongs to another user").arg(directory);
    }
    if ((info.st_mode & 077) != 0) {
        return QStringLiteral("%1 is open to other users (mode %2, should be 0700)")
            .arg(directory)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return std::nullopt;
}

// Whether the other end of a connected socket has closed it for good. A
// peer that only ended its sending half (socat, nc) still waits for the answer.
bool hungUp(qintptr descriptor)
{
    pollfd watch{static_cast<int>(descriptor), 0, 0};
    return ::poll(&watch, 1, 0) == 1 && (watch.revents & (POLLHUP | POLLERR)) != 0;
}

// Whether bytes wait in the kernel for a connected socket.
bool waiting(qintptr descriptor)
{
    char byte = 0;
    return descriptor >= 0 && ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

// What a connection to `name` finds.
enum class Reach {
    connected,
    nobody,  // nothing listens: the connection is refused, or there is no socket file
    busy,    // something listens but does not take the connection: a full queue, or any other error
};

// Connects to `name` without blocking; a full queue is tried again until
// `deadline`. Only a refusal or a missing file say that nobody is there:
// a stopped instance's full queue (EAGAIN) must not pass for a crashed one.
Reach reach(const QString& name, const QDeadlineTimer& deadline, UniqueFd& connection)
{
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path)) return Reach::nobody;
    std::memcpy(address.sun_path, path.constData(), path.size());
    for (;;) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) return Reach::busy;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            connection = std::move(fd);
            return Reach::connected;
        }
        const int error = errno;
        if (error == ECONNREFUSED || error == ENOENT) return Reach::nobody;
        if (error == EINTR) continue;
        if (error != EAGAIN || deadline.hasExpired()) return Reach::busy;
        // The instance takes its whole queue at once when it runs.
        ::poll(nullptr, 0, int(std::min<qint64>(queueRetryMs, std::max<qint64>(deadline.remainingTime(), 0))));
    }
}

// Waits until `descriptor` is ready for `events` or `deadline` passes.
bool ready(int descriptor, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd watch{descriptor, events, 0};
        const int result = ::poll(&watch, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (result < 0 && errno == EINTR) continue;
        return result == 1;
    }
}

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : SingleInstance(std::move(name), Limits{}, parent) {}

SingleInstance::SingleInstance(QString name, Limits limits, QObject* parent)
    : QObject(parent), name_(std::move(name)), limits_(limits)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &SingleInstance::resume);
}

SingleInstance::~SingleInstance()
{
    close();
}

SingleInstance::Place SingleInstance::defaultPlace()
{
    // Read here rather than through QStandardPaths, which falls back to a
    // guessable /tmp/runtime-<user> and warns on every call.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString runtimeProblem;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const auto why = unsafeDirectory(runtime);
        if (!why) return {runtime + QStringLiteral("/lumora.socket"), QString()};
        runtimeProblem = *why;
    }
    const QString own = QDir::tempPath() + QStringLiteral("/lumora-") + QString::number(::geteuid());
    if (const auto why = unsafeDirectory(own)) {
        return {QString(), runtimeProblem.isEmpty() ? *why : runtimeProblem + QStringLiteral("; ") + *why};
    }
    return {own + QStringLiteral("/lumora.socket"), runtimeProblem};
}

SingleInstance::Listen SingleInstance::listen()
{
    if (listener_) return Listen::listening;
    if (const auto why = unsafeDirectory(QFileInfo(name_).absolutePath())) {
        error_ = *why;
        return Listen::failed;
    }
    // Probe, clear a stale socket and listen as one step: without the turn,
    // two starts could both find no answer and the later would unlink the
    // earlier's socket.
    QLockFile lock(name_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);  // stale only when its process is gone
    if (!lock.tryLock(lockWaitMs)) {
        error_ = QStringLiteral("cannot lock %1.lock").arg(name_);
        return Listen::failed;
    }
    {
        UniqueFd probe;
        if (reach(name_, QDeadlineTimer(probeMs), probe) != Reach::nobody) return Listen::taken;
    }

    // Our own listening descriptor rather than QLocalServer's: QLocalServer
    // closes itself and deletes the socket file when accept() fails, as it
    // does when the process runs out of descriptors, and the next command
    // would then start a second Lumora.
    const QByteArray path = QFile::encodeName(name_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path)) {
        error_ = QStringLiteral("the socket's path %1 is too long").arg(name_);
        return Listen::failed;
    }
    std::memcpy(address.sun_path, path.constData(), path.size());
    struct stat info{};
    if (::lstat(path.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            error_ = QStringLiteral("%1 is in the way: it is not a socket").arg(name_);
            return Listen::failed;
        }
        ::unlink(path.constData());  // left by a run that crashed: nothing listens on it
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        error_ = QStringLiteral("cannot make a socket: %1").arg(systemError(errno));
        return Listen::failed;
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::lstat(path.constData(), &info) != 0 ||
        ::listen(fd.get(), backlog) != 0) {
        error_ = QStringLiteral("cannot listen on %1: %2").arg(name_, systemError(errno));
        return Listen::failed;
    }
    listener_ = std::move(fd);
    device_ = info.st_dev;
    inode_ = info.st_ino;
    incoming_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    connect(incoming_.get(), &QSocketNotifier::activated, this, &SingleInstance::accept);
    error_.clear();
    return Listen::listening;
}

void SingleInstance::close()
{
    closing_ = true;
    // Peers first: their ends would otherwise call back into a half-gone object.
    peers_.clear();
    for (QLocalSocket* peer : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) {
        peer->disconnect(this);
        delete peer;
    }
    incoming_.reset();
    if (!listener_) return;
    // Only our own file: a later instance may have taken the name already.
    const QByteArray path = QFile::encodeName(name_);
    struct stat info{};
    if (::lstat(path.constData(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
        ::unlink(path.constData());
    }
    listener_.reset();
}

// Takes every pending connection at once, so a command never waits behind
// silent ones in the kernel's queue; at the limit the oldest silent peer
// makes room. One round takes at most a queue's worth, so a flood cannot
// keep the event loop here.
void SingleInstance::accept()
{
    for (int taken = 0; taken < backlog;) {
        if (int(peers_.size()) >= limits_.peers && !dropSilentPeer()) break;
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd) {
            starved_ = false;
            ++taken;
            serve(std::move(fd));
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            if (dropSilentPeer()) continue;
            // The connection waits in the queue; asking again at once would
            // spin. A peer that ends frees a descriptor, or the timer retries.
            if (!std::exchange(starved_, true)) qWarning("lumora: cannot take commands for now: %s", std::strerror(errno));
            retry_.start(retryMs);
        }
        break;  // EAGAIN: none left
    }
    resume();
}

// Hangs up on the oldest peer that has sent nothing yet; false when every
// peer has spoken.
bool SingleInstance::dropSilentPeer()
{
    for (Peer& peer : peers_) {
        if (spoke(peer)) continue;
        drop(peer.socket);
        return true;
    }
    return false;
}

// Whether the peer has sent anything, read by Qt yet or still in the kernel.
bool SingleInstance::spoke(Peer& peer)
{
    if (!peer.spoke) peer.spoke = peer.socket->bytesAvailable() > 0 || waiting(peer.socket->socketDescriptor());
    return peer.spoke;
}

// Closes the connection now, so its descriptor and its place are free at once.
void SingleInstance::drop(QLocalSocket* peer)
{
    std::erase_if(peers_, [peer](const Peer& held) { return held.socket == peer; });
    peer->disconnect(this);
    peer->abort();
    peer->deleteLater();
    if (closing_) return;
    retry_.stop();  // a descriptor is free again
    resume();
}

// Takes the queue's connections while a place is free or a silent peer can make room.
void SingleInstance::resume()
{
    if (!incoming_) return;
    const bool room = int(peers_.size()) < limits_.peers ||
                      std::any_of(peers_.begin(), peers_.end(), [this](Peer& peer) { return !spoke(peer); });
    incoming_->setEnabled(room && !retry_.isActive());
}

void SingleInstance::serve(UniqueFd descriptor)
{
    if (peerUser(descriptor.get()) != ::geteuid()) {
        qWarning("lumora: refused a command from another user");
        return;
    }
    auto* peer = new QLocalSocket(this);
    if (!peer->setSocketDescriptor(descriptor.get())) {
        delete peer;
        return;
    }
    descriptor.release();  // the socket's now
    peers_.push_back({peer});
    connect(peer, &QObject::destroyed, this, [this, peer] {
        // Gone by its own hang-up; a dropped peer has left the list already.
        std::erase_if(peers_, [peer](const Peer& held) { return held.socket == peer; });
        if (closing_) return;
        retry_.stop();
        resume();
    });
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // A peer that sends nothing soon, or does not finish in time, loses its place.
    QTimer::singleShot(limits_.firstByte, peer, [this, peer] {
        const auto held = std::find_if(peers_.begin(), peers_.end(), [peer](const Peer& p) { return p.socket == peer; });
        if (held != peers_.end() && !spoke(*held)) drop(peer);
    });
    QTimer::singleShot(limits_.wait, peer, [this, peer] { drop(peer); });
    // Past the limit a request is refused, so buffering more is waste.
    peer->setReadBufferSize(maxRequestBytes + 2);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        for (Peer& held : peers_) {
            if (held.socket == peer) held.spoke = true;
        }
        read(peer);
    });
    read(peer);
}

void SingleInstance::read(QLocalSocket* peer)
{
    const InstanceRequest::Reading request = InstanceRequest::read(peer->peek(maxRequestBytes + 2));
    switch (request.state) {
    case InstanceRequest::Reading::State::incomplete:
        return;
    case InstanceRequest::Reading::State::refused:
        return answer(peer, {2, request.text});
    case InstanceRequest::Reading::State::command:
        // A sender that hung up gave up waiting, as when this process was
        // stopped: its command is stale, and a late rain or quit would surprise.
        if (hungUp(peer->socketDescriptor())) {
            peer->abort();
            peer->deleteLater();
            return;
        }
        if (!handle) return answer(peer, {1, QStringLiteral("Lumora is still starting.")});
        return answer(peer, handle(request.text, request.activation));
    }
}

void SingleInstance::answer(QLocalSocket* peer, const Reply& reply)
{
    // One request per connection: later bytes are not read.
    disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
    peer->write(encodeReply(reply));
    // Written now, so a "quit" that ends the event loop still answers.
    peer->flush();
    peer->disconnectFromServer();
}

std::optional<SingleInstance::Reply> sendCommand(const QString& command, const QString& name, int timeoutMs,
                                                 NoAnswer* why, const SingleInstance::Activation& activation)
{
    // A space would start a field: a command is one word.
    if (!InstanceRequest::command(command.toUtf8()) || command.contains(QLatin1Char(' '))) {
        return SingleInstance::Reply{2, QStringLiteral("A command is one line of text.")};
    }
    NoAnswer ignored;
    NoAnswer& reason = why ? *why : ignored;
    const QDeadlineTimer deadline(timeoutMs);
    UniqueFd socket;
    switch (reach(name, deadline, socket)) {
    case Reach::nobody: reason = NoAnswer::nobody; return std::nullopt;
    case Reach::busy: reason = NoAnswer::notAnswering; return std::nullopt;
    case Reach::connected: break;
    }
    // Only the user's own instance may answer for Lumora.
    if (peerUser(socket.get()) != ::geteuid()) {
        reason = NoAnswer::nobody;
        return std::nullopt;
    }
    // Connected: the kernel queues the connection even when the instance
    // is stopped, so from here on silence means it does not answer.
    reason = NoAnswer::notAnswering;
    const QByteArray line = InstanceRequest::encode(command, activation) + '\n';
    for (qsizetype sent = 0; sent < line.size();) {
        if (!ready(socket.get(), POLLOUT, deadline)) return std::nullopt;
        const ssize_t written = ::send(socket.get(), line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (written < 0) return std::nullopt;
        sent += written;
    }
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (answer.size() > maxReplyBytes || !ready(socket.get(), POLLIN, deadline)) return std::nullopt;
        char bytes[4096];
        const ssize_t got = ::recv(socket.get(), bytes, sizeof bytes, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return std::nullopt;
        answer.append(bytes, got);
    }
    return decodeReply(answer.left(answer.indexOf('\n') + 1));
}

}  // namespace lumora
