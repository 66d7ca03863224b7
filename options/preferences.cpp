#include "options/preferences.h"

#include <QCoreApplication>

namespace lumora {

namespace {

constexpr auto kOptions = "options";
constexpr auto kLastAutomaticShow = "lastAutomaticShow";
// How long a typed change may wait for the next keystroke before it is
// written (ms): a few writes a second at most, the last one soon after.
constexpr int kWriteDelay = 300;

// The stored bytes; nothing for a value that is no byte string (an INI
// file edited by hand may hold text, which is taken as its UTF-8).
std::optional<QByteArray> storedBytes(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QByteArray: return value.toByteArray();
    case QMetaType::QString: return value.toString().toUtf8();
    default: return std::nullopt;
    }
}

}  // namespace

Preferences::Preferences(QSettings& settings, QStringList preferredLanguages, QObject* parent)
    : QObject(parent), settings_(settings), preferredLanguages_(std::move(preferredLanguages))
{
    std::optional<Options> stored;
    if (const auto bytes = storedBytes(settings_.value(kOptions))) {
        stored = Options::fromJson(*bytes, preferredLanguages_);
    }
    value_ = stored.value_or(Options::defaults(preferredLanguages_));
    pending_.setSingleShot(true);
    pending_.setInterval(kWriteDelay);
    connect(&pending_, &QTimer::timeout, this, &Preferences::writeOptions);
    if (QCoreApplication::instance()) connect(qApp, &QCoreApplication::aboutToQuit, this, &Preferences::flush);
}

Preferences::~Preferences()
{
    flush();
}

void Preferences::setValue(const Options& options, Write when)
{
    const Options previous = value_;
    value_ = options;
    emit valueChanged();
    if (when == Write::soon) {
        // Not restarted by the next change: a steady typist is written too.
        if (!pending_.isActive()) pending_.start();
    } else {
        writeOptions();
    }
    if (value_ != previous && changed) changed(previous);
}

void Preferences::flush()
{
    if (pending_.isActive()) writeOptions();
}

void Preferences::writeOptions()
{
    pending_.stop();
    const QByteArray bytes = value_.toJson();
    if (bytes.size() > Options::maxStoredSize) {
        // Loading would refuse it and lose every option, so the record on
        // disk stays as it is.
        writeError_ = tr("The options are too large to store (%1 bytes).").arg(bytes.size());
    } else {
        write(kOptions, bytes);
    }
}

void Preferences::setConflict(bool conflict)
{
    if (conflict == conflict_) return;
    conflict_ = conflict;
    emit conflictChanged(conflict_);
}

int Preferences::lastAutomaticShow() const
{
    bool ok = false;
    const int year = settings_.value(kLastAutomaticShow).toString().toInt(&ok);
    return ok ? year : 0;
}

void Preferences::setLastAutomaticShow(int year)
{
    write(kLastAutomaticShow, year);
}

void Preferences::write(const QString& key, const QVariant& value)
{
    // QSettings keeps the first error it meets for good, so a handle of its
    // own on the same file judges this write alone. Both share one cache of
    // the file: the caller's handle sees the value at once. Qt writes the
    // file whole through a temporary file, so a refused write leaves the
    // stored bytes as they were; a later write carries the newest values.
    QSettings file(settings_.fileName(), settings_.format());
    file.setValue(key, value);
    file.sync();
    switch (file.status()) {
    case QSettings::NoError: writeError_.clear(); break;
    case QSettings::AccessError: writeError_ = tr("%1 could not be written.").arg(settings_.fileName()); break;
    case QSettings::FormatError: writeError_ = tr("%1 is not a settings file.").arg(settings_.fileName()); break;
    }
}

}  // namespace lumora
