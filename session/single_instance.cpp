#include "session/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumora {

namespace {

// The longest answer read back; the instance's messages are one sentence.
constexpr qsizetype maxReplyBytes = 64 * 1024;
// Taking turns at start-up lasts as long as one probe and one listen;
// the bound only ends a hang of a peer that holds the lock.
constexpr int lockWaitMs = 10000;
constexpr int probeMs = 1000;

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

// A request is one line of printable UTF-8; anything else is refused before
// it reaches the handler.
std::optional<QString> decodeRequest(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > SingleInstance::maxRequestBytes) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return std::nullopt;
    }
    return text;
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

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name))
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        runtime = QDir::tempPath() + QStringLiteral("/lumora-") + QString::number(::geteuid());
    }
    return runtime + QStringLiteral("/lumora.socket");
}

SingleInstance::Listen SingleInstance::listen()
{
    if (server_.isListening()) return Listen::listening;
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
    QLocalServer::removeServer(name_);
    if (!server_.listen(name_)) {
        error_ = server_.errorString();
        return Listen::failed;
    }
    error_.clear();
    return Listen::listening;
}

void SingleInstance::accept()
{
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (peerUser(peer->socketDescriptor()) != ::geteuid()) {
            qWarning("lumora: refused a command from another user");
            peer->abort();
            peer->deleteLater();
            continue;
        }
        // Past the limit a request is refused, so buffering more is waste.
        peer->setReadBufferSize(maxRequestBytes + 2);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
        read(peer);
    }
}

void SingleInstance::read(QLocalSocket* peer)
{
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > maxRequestBytes + 1) {
            answer(peer, {2, QStringLiteral("The request is longer than %1 bytes.").arg(maxRequestBytes)});
        }
        return;
    }
    QByteArray line = peer->readLine(maxRequestBytes + 3);
    line.chop(1);
    const std::optional<QString> command = decodeRequest(line);
    if (!command) {
        answer(peer, {2, QStringLiteral("The request is not one line of text.")});
    } else if (!handle) {
        answer(peer, {1, QStringLiteral("Lumora is still starting.")});
    } else {
        answer(peer, handle(*command));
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

std::optional<SingleInstance::Reply> sendCommand(const QString& command, const QString& name, int timeoutMs)
{
    const QByteArray request = command.toUtf8();
    if (!decodeRequest(request)) {
        return SingleInstance::Reply{2, QStringLiteral("A command is one line of text.")};
    }
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return std::nullopt;
    // Only the user's own instance may answer for Lumora.
    if (peerUser(socket.socketDescriptor()) != ::geteuid()) return std::nullopt;
    socket.write(request + '\n');
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > maxReplyBytes) return std::nullopt;
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    }
    if (!socket.canReadLine()) return std::nullopt;
    return decodeReply(socket.readLine(maxReplyBytes + 1));
}

}  // namespace lumora
