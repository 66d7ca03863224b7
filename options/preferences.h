#pragma once

#include "options/options.h"

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace lumora {

// The one live copy of the options, stored under "options" as UTF-8 JSON
// bytes, plus the year of the last automatic fireworks show and the flag
// that the chosen shortcut could not be registered.
//
//     QSettings settings("Lumora", "Lumora");
//     Preferences prefs(settings, QLocale::system().uiLanguages());
//     prefs.changed = [&](const Options& previous) { ... };
class Preferences : public QObject {
    Q_OBJECT
public:
    // Loads "options" from `settings` (not owned; it outlives this). A record
    // that cannot be read gives the defaults and stays as stored until the
    // first assignment replaces it.
    Preferences(QSettings& settings, QStringList preferredLanguages, QObject* parent = nullptr);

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
    // A write that fails keeps the values in memory and says why in
    // writeError().
    void setValue(const Options& options, Write when = Write::now);
    // Writes a change that setValue(…, Write::soon) still holds back.
    void flush();

    bool conflict() const { return conflict_; }
    void setConflict(bool conflict);

    // The stored year; 0 when absent or not a whole number.
    int lastAutomaticShow() const;
    void setLastAutomaticShow(int year);

    // Why the last write failed; empty after a good one.
    QString writeError() const { return writeError_; }

    std::function<void(const Options& previous)> changed;

signals:
    void valueChanged();
    void conflictChanged(bool conflict);

private:
    void write(const QString& key, const QVariant& value);
    void writeOptions();

    QSettings& settings_;
    QStringList preferredLanguages_;
    Options value_;
    bool conflict_ = false;
    QString writeError_;
    QTimer pending_;  // runs while a change waits to be written
};

}  // namespace lumora
