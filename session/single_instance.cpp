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
// Connections the kernel queues while all peers' places are taken.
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

// Whether an instance accepts connections on `name` now.
bool answers(const QString& name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    const bool connected = probe.waitForConnected(probeMs);
    probe.abort();
    return connected;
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
    return {own + QStringLiteral("/lumora.socket"), QString()};
}

SingleInstance::Listen SingleInstance::listen()
{
    if (listener_ >= 0) return Listen::listening;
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
    if (answers(name_)) return Listen::taken;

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
        ::unlink(path.constData());  // left by a run that crashed: nobody answered on it
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = QStringLiteral("cannot make a socket: %1").arg(systemError(errno));
        return Listen::failed;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::lstat(path.constData(), &info) != 0 || ::listen(fd, backlog) != 0) {
        error_ = QStringLiteral("cannot listen on %1: %2").arg(name_, systemError(errno));
        ::close(fd);
        return Listen::failed;
    }
    listener_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    incoming_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(incoming_.get(), &QSocketNotifier::activated, this, &SingleInstance::accept);
    error_.clear();
    return Listen::listening;
}

void SingleInstance::close()
{
    closing_ = true;
    // Peers first: their ends would otherwise call back into a half-gone object.
    for (QLocalSocket* peer : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) {
        peer->disconnect(this);
        delete peer;
    }
    incoming_.reset();
    if (listener_ < 0) return;
    // Only our own file: a later instance may have taken the name already.
    const QByteArray path = QFile::encodeName(name_);
    struct stat info{};
    if (::lstat(path.constData(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
        ::unlink(path.constData());
    }
    ::close(listener_);
    listener_ = -1;
}

void SingleInstance::accept()
{
    while (serving_ < limits_.peers) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            starved_ = false;
            serve(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The connection waits in the queue; asking again at once would
            // spin. A peer that ends frees a descriptor, or the timer retries.
            if (!std::exchange(starved_, true)) qWarning("lumora: cannot take commands for now: %s", std::strerror(errno));
            retry_.start(retryMs);
        }
        break;  // EAGAIN: none left
    }
    resume();
}

// Takes the queue's connections only while a peer's place is free.
void SingleInstance::resume()
{
    if (incoming_) incoming_->setEnabled(serving_ < limits_.peers && !retry_.isActive());
}

void SingleInstance::serve(int descriptor)
{
    if (peerUser(descriptor) != ::geteuid()) {
        qWarning("lumora: refused a command from another user");
        ::close(descriptor);
        return;
    }
    auto* peer = new QLocalSocket(this);
    if (!peer->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete peer;
        return;
    }
    ++serving_;
    connect(peer, &QObject::destroyed, this, [this] {
        --serving_;
        if (closing_) return;
        retry_.stop();  // a descriptor is free again
        resume();
    });
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // A peer that sends nothing, or does not take its answer, loses its place.
    QTimer::singleShot(limits_.wait, peer, [peer] {
        peer->abort();
        peer->deleteLater();
    });
    // Past the limit a request is refused, so buffering more is waste.
    peer->setReadBufferSize(maxRequestBytes + 2);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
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
        return answer(peer, handle(request.text));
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
                                                 NoAnswer* why)
{
    const QByteArray request = command.toUtf8();
    if (!InstanceRequest::command(request)) {
        return SingleInstance::Reply{2, QStringLiteral("A command is one line of text.")};
    }
    NoAnswer ignored;
    NoAnswer& reason = why ? *why : ignored;
    reason = NoAnswer::nobody;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return std::nullopt;
    // Only the user's own instance may answer for Lumora.
    if (peerUser(socket.socketDescriptor()) != ::geteuid()) return std::nullopt;
    // Connected: the kernel queues the connection even when the instance
    // is stopped, so from here on silence means it does not answer.
    reason = NoAnswer::notAnswering;
    socket.write(request + '\n');
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > maxReplyBytes) return std::nullopt;
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    }
    if (!socket.canReadLine()) return std::nullopt;
    return decodeReply(socket.readLine(maxReplyBytes + 1));
}

}  // namespace lumora
