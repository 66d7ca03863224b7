#include "files/regular_file.h"

#include "core/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumora::RegularFile {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Flushes what was written to `descriptor` to the disk. A descriptor that
// cannot be synced (EINVAL: a file system without it) is no failure.
QString sync(int descriptor)
{
    while (::fsync(descriptor) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == EROFS) return {};
        return systemText(errno);
    }
    return {};
}

}  // namespace

QString notRegularText()
{
    return QStringLiteral("Not a regular file");
}

Contents read(const QString& path, qint64 limit)
{
    Contents contents;
    // O_NONBLOCK: opening a FIFO waits for a writer otherwise. O_NOCTTY: a
    // terminal at that name must not become ours.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        contents.status = errno == ENOENT ? Status::missing : Status::failed;
        contents.error = systemText(errno);
        return contents;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        contents.status = Status::failed;
        contents.error = systemText(errno);
        return contents;
    }
    if (!S_ISREG(info.st_mode)) {
        contents.status = Status::notRegular;
        contents.error = notRegularText();
        return contents;
    }
    if (info.st_size > limit) {
        contents.status = Status::tooLarge;
        return contents;
    }
    // The file may grow while it is read: one byte past the limit tells.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > limit) break;
            bytes.resize(std::min<qint64>(limit + 1, qint64(done) * 2 + 4096));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            contents.status = Status::failed;
            contents.error = systemText(errno);
            return contents;
        }
        if (got == 0) break;
        done += got;
    }
    if (done > limit) {
        contents.status = Status::tooLarge;
        return contents;
    }
    bytes.truncate(done);
    contents.status = Status::read;
    contents.bytes = std::move(bytes);
    return contents;
}

QString writeAll(int descriptor, const QByteArray& data)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t written = ::write(descriptor, data.constData() + done, size_t(data.size() - done));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return systemText(errno);
        done += written;
    }
    return {};
}

QString resolved(const QString& path)
{
    // Link by link, as the kernel would; 40 is its own limit for a chain.
    QString at = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(at);
        if (!info.isSymLink()) return at;
        const QString target = info.symLinkTarget();  // absolute, even for a relative link
        if (target.isEmpty()) return at;
        at = QDir::cleanPath(target);
    }
    return at;
}

QString replace(const QString& path, const QByteArray& data)
{
    // QSaveFile renames over the name it is given, which would put a file in
    // place of a symlink: write where the link leads instead.
    const QString target = resolved(path);
    const QByteArray name = QFile::encodeName(target);
    struct stat old {};
    const bool exists = ::lstat(name.constData(), &old) == 0;
    if (exists && S_ISLNK(old.st_mode)) return systemText(ELOOP);
    if (exists && !S_ISREG(old.st_mode)) return notRegularText();
    if (!exists && errno != ENOENT) return systemText(errno);

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // Root may replace a file that reads 0444; the new one keeps that mode.
    if (exists && ::fchmod(file.handle(), old.st_mode & 07777) != 0) {
        const QString error = systemText(errno);
        file.cancelWriting();
        return error;
    }
    // Straight to the descriptor: QSaveFile's buffer would turn ENOSPC into
    // "Unknown error", and commit() after a short write would put a
    // truncated file in place.
    if (const QString error = writeAll(file.handle(), data); !error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    // On the disk before it takes the older file's place: a sync that fails
    // (a failing disk, a full thin volume) fails the write and keeps the older file.
    if (const QString error = sync(file.handle()); !error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    // The rename is on the disk only once its folder is: without this a
    // crash soon after could bring the older file back, or none.
    const UniqueFd folder(
        ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return systemText(errno);
    return sync(folder.get());
}

}  // namespace lumora::RegularFile
