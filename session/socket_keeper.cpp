#include "session/socket_keeper.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumora {

bool SocketKeeper::start(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    struct stat info{};
    if (::lstat(file.constData(), &info) != 0) return false;
    // Everything the child needs is made before it exists.
    const QByteArray same = QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino));
    // A shell of its own rather than a copy of Lumora: a megabyte, not the
    // program's memory.
    static const char script[] = "read -r _; [ \"$(stat -c %d:%i -- \"$1\" 2>/dev/null)\" = \"$2\" ] && rm -f -- \"$1\"";
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (child == 0) {
        // Only what is safe after forking a program with threads. Every
        // other descriptor goes: the listening socket and the display
        // connections must end with the program, not with this child.
        ::dup2(ends[0], 0);
        if (::close_range(1, ~0U, 0) != 0) {
            for (int fd = 1; fd < 4096; ++fd) ::close(fd);
        }
        ::execl("/bin/sh", "sh", "-c", script, "sh", file.constData(), same.constData(), static_cast<char*>(nullptr));
        // No shell: this copy waits itself.
        char byte;
        while (::read(0, &byte, 1) < 0 && errno == EINTR) {
        }
        struct stat now{};
        if (::lstat(file.constData(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
            ::unlink(file.constData());
        }
        ::_exit(0);
    }
    // The write end stays open, unread, for the rest of this process.
    ::close(ends[0]);
    return true;
}

}  // namespace lumora
