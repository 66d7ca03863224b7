#pragma once

#include <QByteArray>
#include <QString>

// Reading and writing the user's own files without ever blocking on, or
// replacing, something that is no regular file: a FIFO, a device, a folder.
// A symlink to a regular file is followed, as dotfile managers expect.
//
//     const auto file = RegularFile::read(path, 256 * 1024);
//     if (file.status == RegularFile::Status::read) use(file.bytes);
//     if (const QString error = RegularFile::replace(path, bytes); !error.isEmpty()) tell(error);
namespace lumora::RegularFile {

enum class Status {
    read,        // `bytes` holds the whole file
    missing,     // nothing of that name
    notRegular,  // a FIFO, device, socket or folder: left alone
    tooLarge,    // larger than the limit: not read
    failed,      // `error` says why
};

struct Contents {
    Status status = Status::missing;
    QByteArray bytes;
    QString error;  // the system's words for `failed`
};

// Opens without blocking (a FIFO without a writer would wait for ever) and
// reads at most `limit` bytes, only from a regular file.
Contents read(const QString& path, qint64 limit);

// Replaces the file at `path` (the target of a symlink there) with all of
// `data` or nothing: a temporary file is written, every write checked, and
// moved into place; on failure the older file stays byte for byte. An
// existing file keeps its mode; anything but a regular file is refused.
// The reason on failure, in the system's words where it has them; else empty.
QString replace(const QString& path, const QByteArray& data);

// Writes all of `data` to an open descriptor, so a short write reports its
// own errno ("No space left on device"). Empty when all is written.
QString writeAll(int descriptor, const QByteArray& data);

// Where writing `path` lands: the final target of a chain of symlinks, or
// `path` itself.
QString resolved(const QString& path);

// "Not a regular file", the reason given for what is refused.
QString notRegularText();

}  // namespace lumora::RegularFile
