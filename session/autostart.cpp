#include "session/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

// The value of `key` in the [Desktop Entry] group of `file`, trimmed.
QString value(QFile& file, const QByteArray& key)
{
    bool inEntry = false;
    QString found;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(64 * 1024).trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
        } else if (inEntry && line.startsWith(key)) {
            const QByteArray rest = line.mid(key.size()).trimmed();
            if (rest.startsWith('=')) found = QString::fromUtf8(rest.mid(1).trimmed());
        }
    }
    file.seek(0);
    return found;
}

}  // namespace

QString path()
{
    return configHome() + QStringLiteral("/autostart/" LUMORA_APP_ID ".desktop");
}

bool enabled()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) return false;
    return value(file, "Hidden") != QLatin1String("true") &&
           value(file, "X-GNOME-Autostart-enabled") != QLatin1String("false");
}

QString setEnabled(bool on)
{
    const QString file = path();
    if (!on) {
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) return {};
        QFile entryFile(file);
        if (entryFile.remove()) return {};
        return QStringLiteral("Could not remove %1: %2").arg(file, entryFile.errorString());
    }
    const QString directory = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(directory)) {
        return QStringLiteral("Could not make the folder %1.").arg(directory);
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(entry()) < 0 || !out.commit()) {
        return QStringLiteral("Could not write %1: %2").arg(file, out.errorString());
    }
    return {};
}

}  // namespace lumora::Autostart
