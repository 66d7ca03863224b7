#pragma once

#include "options/options.h"
#include "options/stored_settings.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace lumora {

// Where the settings live.
struct SettingsFiles {
    QString file;    // settings.json, the one Lumora writes
    QString legacy;  // Lumora.conf of earlier versions: read while `file` is absent, never written

    // $XDG_CONFIG_HOME/Lumora (else ~/.config/Lumora).
    static SettingsFiles standard();
    // `folder`/settings.json and `folder`/Lumora.conf.
    static SettingsFiles in(const QString& folder);
};

// The one live copy of the options, stored under "options" of the settings
// file, plus the year of the last automatic fireworks show, the flag that
// the no-tray notice was given and the flag that the chosen shortcut could
// not be registered.
//
// Other programs (editors, dotfile managers) may change the file while
// Lumora runs. The store follows it: it watches the file and its folder and
// reads the file again before each write, takes in what changed there, and
// writes only the members it changed itself onto the file as it is then;
// members it does not know stay. A file it refused (damaged, too large, not
// a regular file) is taken up once it is mended.
//
//     Preferences prefs(SettingsFiles::standard(), QLocale::system().uiLanguages());
//     prefs.changed = [&](const Options& previous) { ... };
class Preferences : public QObject {
    Q_OBJECT
public:
    // Loads the settings file, only a regular one of at most
    // StoredSettings::maxFileSize bytes, opened without blocking. Without
    // one, reads the legacy file once (left as it is). A record that cannot
    // be read gives the defaults and stays as stored until the first
    // assignment replaces it; a file that cannot be read at all is never
    // replaced, and loadError() says why.
    Preferences(SettingsFiles files, QStringList preferredLanguages, QObject* parent = nullptr);

    // How soon setValue writes the file.
    enum class Write {
        now,
        // Within a fraction of a second, once for a burst of changes (a line
        // being typed); any write of the options carries it too, and so
        // does flush(), quitting and destruction.
        soon,
    };

    ~Preferences() override;

    const Options& value() const { return value_; }
    // Keeps `options`, writes them (at once or soon), emits valueChanged,
    // then calls `changed` with the previous record when something differs.
    // A write that fails keeps the values in memory, so the next good write
    // carries them, and says why in writeError().
    void setValue(const Options& options, Write when = Write::now);
    // Writes a change that setValue(…, Write::soon) still holds back.
    void flush();

    bool conflict() const { return conflict_; }
    void setConflict(bool conflict);

    // The stored year; 0 when absent or not a whole number.
    int lastAutomaticShow() const { return stored_.lastAutomaticShow(); }
    void setLastAutomaticShow(int year);

    bool trayNoticeShown() const { return stored_.noTrayNoticeShown(); }
    void setTrayNoticeShown();

    // Why the settings file was left unread and untouched; empty when it
    // was read or absent. In the language of the options.
    QString loadError() const;
    // Why the last write failed, in the language of the options; empty
    // after a good one.
    QString writeError() const;

    const SettingsFiles& files() const { return files_; }

    std::function<void(const Options& previous)> changed;

signals:
    void valueChanged();
    void conflictChanged(bool conflict);
    // writeError() became empty or changed.
    void writeErrorChanged();
    // loadError() became empty or changed: the file was mended, or damaged
    // by another program.
    void loadErrorChanged();

public:
    // What went wrong with the file, put into words only when asked, so
    // the words follow the language.
    struct Problem {
        enum class Kind { none, tooLarge, notRegular, unreadable, writeFailed, recordTooLarge };
        Kind kind = Kind::none;
        QString path;
        QString reason;  // the system's or the parser's words
        qint64 size = 0;
        friend bool operator==(const Problem&, const Problem&) = default;
    };

private:
    void load();
    void sync();
    void takeIn();
    void follow();
    QByteArray record() const;
    void write();
    void setLoadProblem(Problem problem);
    void setWriteProblem(Problem problem);
    void writeOptions();

    SettingsFiles files_;
    QStringList preferredLanguages_;
    StoredSettings stored_;
    Options value_;
    bool conflict_ = false;
    Problem loadProblem_;
    Problem writeProblem_;
    QTimer pending_;  // runs while a change waits to be written
    QByteArray seen_;  // the file's bytes as last read or written here
    QSet<QString> dirty_;  // members of the options record changed here and not yet written
    bool dirtyShow_ = false, dirtyNotice_ = false;
    std::unique_ptr<QFileSystemWatcher> watch_;  // the file, where it leads, and their folders
    QTimer settle_;  // a burst of the watch's events is read once
};

}  // namespace lumora
