#include "session/autostart.h"

#include "files/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumora::Autostart {

namespace {

QString configHome()
{
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QByteArray entry()
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lumora\n"
           "Comment=A Lunar New Year desktop companion\n"
           "Exec=lumora\n"
           "Icon=lumora\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// An entry is a few hundred bytes; one a desktop rewrote stays far below.
constexpr qint64 maxEntrySize = 64 * 1024;

// The value of `key` in the [Desktop Entry] group of `entry`, trimmed.
QString value(const QByteArray& entry, const QByteArray& key)
{
    bool inEntry = false;
    QString found;
    for (QByteArray line : entry.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.startsWith(key)) {
            const QByteArray rest = line.mid(key.size()).trimmed();
            if (rest.startsWith('=')) found = QString::fromUtf8(rest.mid(1).trimmed());
        }
    }
    return found;
}

}  // namespace

QString path()
{
    return configHome() + QStringLiteral("/autostart/" LUMORA_APP_ID ".desktop");
}

bool enabled()
{
    // Never a FIFO: opening one would wait for a writer with Settings frozen.
    const RegularFile::Contents file = RegularFile::read(path(), maxEntrySize);
    if (file.status != RegularFile::Status::read) return false;
    return value(file.bytes, "Hidden") != QLatin1String("true") &&
           value(file.bytes, "X-GNOME-Autostart-enabled") != QLatin1String("false");
}

QString setEnabled(bool on)
{
    const QString file = path();
    const QFileInfo info(file);
    if (!on) {
        if (!info.exists() && !info.isSymLink()) return {};
        // A FIFO or device there is not ours to remove.
        if (info.exists() && !info.isFile()) {
            return QStringLiteral("Could not remove %1: %2").arg(file, RegularFile::notRegularText());
        }
        QFile entryFile(file);
        if (entryFile.remove()) return {};
        return QStringLiteral("Could not remove %1: %2").arg(file, entryFile.errorString());
    }
    const QString directory = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(directory)) {
        return QStringLiteral("Could not make the folder %1.").arg(directory);
    }
    if (const QString error = RegularFile::replace(file, entry()); !error.isEmpty()) {
        return QStringLiteral("Could not write %1: %2").arg(file, error);
    }
    return {};
}

}  // namespace lumora::Autostart
