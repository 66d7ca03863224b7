#include "session/autostart.h"

#include "files/regular_file.h"
#include "text/localized.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace lumora::Autostart {

namespace {

QString configHome()
{
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// A value of type string in a desktop entry: backslashes doubled.
QByteArray stringValue(const QString& text)
{
    return text.toUtf8().replace('\\', "\\\\");
}

// One argument of Exec: quoted where the desktop entry rules ask for it
// (then ", `, $ and \ escaped inside), % doubled, and then written as a
// string value, which doubles the backslashes again.
QByteArray execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); })) {
        QString escaped;
        for (const QChar c : quoted) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
                escaped += QLatin1Char('\\');
            }
            escaped += c;
        }
        quoted = QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    return stringValue(quoted);
}

QByteArray entry(const QString& program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Lumora\n"
           "Comment=A Lunar New Year desktop companion\n"
           "TryExec=" + stringValue(program) + "\n"
           "Exec=" + execArgument(program) + "\n"
           "Icon=lumora\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// A value of type string as written, its escapes undone.
QString unescaped(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        out += next == QLatin1Char('s') ? QLatin1Char(' ') : next == QLatin1Char('n') ? QLatin1Char('\n')
             : next == QLatin1Char('t') ? QLatin1Char('\t') : next == QLatin1Char('r') ? QLatin1Char('\r') : next;
    }
    return out;
}

// Where the session would find `name`: as is when it names a path, else
// on PATH. Empty when nothing runnable is there.
QString resolve(const QString& name)
{
    if (name.contains(QLatin1Char('/'))) {
        const QFileInfo file(name);
        return file.isAbsolute() && file.isFile() && file.isExecutable() ? file.canonicalFilePath() : QString();
    }
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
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

// The entry's bytes; never a FIFO: opening one would wait for a writer
// with Settings frozen.
std::optional<QByteArray> readEntry()
{
    const RegularFile::Contents file = RegularFile::read(path(), maxEntrySize);
    if (file.status != RegularFile::Status::read) return std::nullopt;
    return file.bytes;
}

}  // namespace

QString path()
{
    return configHome() + QStringLiteral("/autostart/" LUMORA_APP_ID ".desktop");
}

bool enabled()
{
    const auto entry = readEntry();
    if (!entry) return false;
    return value(*entry, "Hidden") != QLatin1String("true") &&
           value(*entry, "X-GNOME-Autostart-enabled") != QLatin1String("false");
}

QString program()
{
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (!running.isEmpty() && resolve(QStringLiteral("lumora")) == running) return QStringLiteral("lumora");
    return running.isEmpty() ? QCoreApplication::applicationFilePath() : running;
}

QString setEnabled(bool on, Language l)
{
    const QString file = path();
    if (!on) {
        const QFileInfo info(file);
        if (!info.exists() && !info.isSymLink()) return {};
        // A FIFO or device there is not ours to remove.
        if (info.exists() && !info.isFile()) {
            return localized(l, "Could not remove %1: %2", "无法删除 %1：%2", "無法刪除 %1：%2")
                .arg(file, RegularFile::notRegularText());
        }
        QFile entryFile(file);
        if (entryFile.remove()) return {};
        return localized(l, "Could not remove %1: %2", "无法删除 %1：%2", "無法刪除 %1：%2").arg(file, entryFile.errorString());
    }
    const QString start = program();
    // A name with a line break cannot be written into an entry at all.
    if (resolve(start).isEmpty() || start.contains(QLatin1Char('\n')) || start.contains(QLatin1Char('\r'))) {
        return localized(l, "Lumora cannot be started at login from %1: that program cannot be run from there.",
                   "无法在登录时从 %1 启动 Lumora：那里的程序无法运行。", "無法在登入時從 %1 啟動 Lumora：那裡的程式無法執行。")
            .arg(start);
    }
    const QString directory = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(directory)) {
        return localized(l, "Could not make the folder %1.", "无法创建文件夹 %1。", "無法建立資料夾 %1。").arg(directory);
    }
    if (const QString error = RegularFile::replace(file, entry(start)); !error.isEmpty()) {
        return localized(l, "Could not write %1: %2", "无法写入 %1：%2", "無法寫入 %1：%2").arg(file, error);
    }
    return {};
}

QString problem(Language l)
{
    if (!enabled()) return {};
    const auto entry = readEntry();
    if (!entry) return {};
    // TryExec names the program alone; an older entry has only Exec.
    QString name = unescaped(value(*entry, "TryExec"));
    if (name.isEmpty()) {
        const QString exec = unescaped(value(*entry, "Exec")).trimmed();
        name = exec.startsWith(QLatin1Char('"')) ? exec.mid(1, exec.indexOf(QLatin1Char('"'), 1) - 1)
                                                 : exec.section(QLatin1Char(' '), 0, 0);
    }
    if (!name.isEmpty() && !resolve(name).isEmpty()) return {};
    return localized(l, "Start at login will not work: %1 is missing or cannot be run. Switch it off and on again.",
               "登录时启动无效：找不到 %1 或无法运行。请关闭后重新打开此项。",
               "登入時啟動無效：找不到 %1 或無法執行。請關閉後重新開啟此項。")
        .arg(name.isEmpty() ? QStringLiteral("lumora") : name);
}

}  // namespace lumora::Autostart
