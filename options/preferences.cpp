/*
 * Loads the settings into memory, hands out the options and writes changes back, at once or after
 * a short wait. A change goes from value_ through writeOptions into stored_, and write() puts the
 * whole of stored_ on disk; the year and the notice flag enter stored_ directly. A problem found
 * while loading is kept in loadProblem_ and blocks write() for as long as the file exists.
 * Problems are stored as data and become text in describe().
 */
#include "options/preferences.h"

#include "files/regular_file.h"
#include "text/localized.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumora {

namespace {

// How long a typed change may wait for the next keystroke before it is
// written (ms): a few writes a second at most, the last one soon after.
constexpr int kWriteDelay = 300;

// The user's configuration folder; a relative XDG_CONFIG_HOME is invalid
// and ignored.
QString configHome()
{
    // An unset variable gives an empty string, which is not an absolute path, so it takes the
    // fallback as well.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

}  // namespace

SettingsFiles SettingsFiles::standard()
{
    return in(configHome() + QStringLiteral("/Lumora"));
}

SettingsFiles SettingsFiles::in(const QString& folder)
{
    return {folder + QStringLiteral("/settings.json"), folder + QStringLiteral("/Lumora.conf")};
}

Preferences::Preferences(SettingsFiles files, QStringList preferredLanguages, QObject* parent)
    : QObject(parent), files_(std::move(files)), preferredLanguages_(std::move(preferredLanguages))
{
    // Must come first, as the options are taken from the stored_ that load() fills. When nothing
    // could be loaded, stored_ is empty and the defaults apply.
    load();
    std::optional<Options> record;
    // A refused record changes value_ only. It stays in stored_, so writing the year or the notice
    // flag carries it along until writeOptions puts a new one in its place.
    if (const auto bytes = stored_.options()) record = Options::fromJson(*bytes, preferredLanguages_);
    value_ = record.value_or(Options::defaults(preferredLanguages_));
    pending_.setSingleShot(true);
    pending_.setInterval(kWriteDelay);
    connect(&pending_, &QTimer::timeout, this, &Preferences::writeOptions);
    if (QCoreApplication::instance()) connect(qApp, &QCoreApplication::aboutToQuit, this, &Preferences::flush);
}

void Preferences::load()
{
    using RegularFile::Status;
    const RegularFile::Contents file = RegularFile::read(files_.file, StoredSettings::maxFileSize);
    switch (file.status) {
    case Status::read: {
        QString why;
        if (auto parsed = StoredSettings::parse(file.bytes, &why)) {
            stored_ = std::move(*parsed);
        } else {
            // Setting a kind other than none is what makes write() hold back. stored_ stays empty,
            // so writing it over this file would drop the file's contents.
            loadProblem_ = {Problem::Kind::unreadable, files_.file, why};
        }
        return;
    }
    case Status::tooLarge: loadProblem_ = {Problem::Kind::tooLarge, files_.file, {}}; return;
    case Status::notRegular: loadProblem_ = {Problem::Kind::notRegular, files_.file, {}}; return;
    case Status::failed: loadProblem_ = {Problem::Kind::unreadable, files_.file, file.error}; return;
    case Status::missing: break;
    }
    // Earlier versions kept the settings in an INI file of QSettings: taken
    // over as long as there is no file of our own, and never changed, so
    // nothing in it is lost.
    const RegularFile::Contents legacy = RegularFile::read(files_.legacy, StoredSettings::maxLegacySize);
    // Trouble with the legacy file is only logged. loadProblem_ stays none, because the file that
    // write() replaces is a different one and is absent here.
    if (legacy.status == Status::read) {
        // The migrated values are in memory only until something calls write(); if nothing does,
        // the next start reads the legacy file again.
        if (auto migrated = StoredSettings::fromIni(legacy.bytes)) stored_ = std::move(*migrated);
    } else if (legacy.status != Status::missing) {
        qWarning("lumora: %s was not read: %s", qPrintable(files_.legacy),
                 legacy.status == Status::tooLarge ? "too large" : qPrintable(legacy.error));
    }
}

Preferences::~Preferences()
{
    // The timer ends with this object, so a change still waiting has to go out now.
    flush();
}

void Preferences::setValue(const Options& options, Write when)
{
    // Copied before the assignment, both for the comparison below and as the argument of
    // `changed`. valueChanged is emitted even for an equal record; `changed` is called only for a
    // different one.
    const Options previous = value_;
    value_ = options;
    emit valueChanged();
    // Changes at 0, 100 and 250 ms share one write at about 300 ms, since writeOptions takes
    // value_ as it is when the timer fires.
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
    // This write carries whatever the timer was waiting for, so a later timeout or flush() would
    // only repeat it.
    pending_.stop();
    const QByteArray bytes = value_.toJson();
    if (bytes.size() > Options::maxStoredSize) {
        // Loading would refuse it and lose every option, so the record on
        // disk stays as it is.
        setWriteProblem({Problem::Kind::recordTooLarge, files_.file, {}, bytes.size()});
    } else {
        // stored_ takes the record before the write is tried. If the write fails, the next one,
        // even for the year alone, still includes these options.
        stored_.setOptions(bytes);
        write();
    }
}

void Preferences::setConflict(bool conflict)
{
    if (conflict == conflict_) return;
    conflict_ = conflict;
    emit conflictChanged(conflict_);
}

void Preferences::setLastAutomaticShow(int year)
{
    // The write covers all of stored_, but not a typed change still waiting on the timer: that
    // enters stored_ only in writeOptions.
    stored_.setLastAutomaticShow(year);
    write();
}

void Preferences::setTrayNoticeShown()
{
    stored_.setNoTrayNoticeShown(true);
    write();
}

void Preferences::write()
{
    // A file that could not be read is the user's to mend: it is replaced
    // only once it has gone.
    if (loadProblem_.kind != Problem::Kind::none) {
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to
        // count such a link as still there.
        const QFileInfo now(files_.file);
        if (now.exists() || now.isSymLink()) {
            setWriteProblem(loadProblem_);
            return;
        }
        // From here loadError() is empty too, and this and later writes go ahead.
        loadProblem_ = {};
    }
    const QString folder = QFileInfo(files_.file).absolutePath();
    // mkpath also succeeds when the folder is already there. For a link it is skipped, since the
    // folder holding the link must exist.
    if (!QFileInfo(files_.file).isSymLink() && !QDir().mkpath(folder)) {
        setWriteProblem({Problem::Kind::writeFailed, files_.file, QStringLiteral("the folder cannot be made")});
        return;
    }
    // An empty string means success, and an empty Problem then clears whatever an earlier write
    // left.
    const QString error = RegularFile::replace(files_.file, stored_.toJson());
    setWriteProblem(error.isEmpty() ? Problem{} : Problem{Problem::Kind::writeFailed, files_.file, error});
}

void Preferences::setWriteProblem(Problem problem)
{
    // All four fields are compared, so the same failure repeated on every keystroke signals once,
    // and a good write after a good one not at all.
    if (problem == writeProblem_) return;
    writeProblem_ = std::move(problem);
    emit writeErrorChanged();
}

namespace {

QString describe(const Preferences::Problem& p, Language l)
{
    using Kind = Preferences::Problem::Kind;
    const QString path = QDir::toNativeSeparators(p.path);
    switch (p.kind) {
    case Kind::none: return {};
    // The limit is spelled out in each of the three texts, while load() takes it from
    // StoredSettings::maxFileSize; they have to change together.
    case Kind::tooLarge:
        return localized(l,
                     "%1 is larger than 256 KiB, so Lumora leaves it as it is and uses the default settings. "
                     "Changes are not saved until it is removed.",
                     "%1 超过 256 KiB，Lumora 不会改动它，暂用默认设置。移除该文件之前，更改不会保存。",
                     "%1 超過 256 KiB，Lumora 不會改動它，暫用預設設定。移除該檔案之前，變更不會儲存。")
            .arg(path);
    case Kind::notRegular:
        return localized(l,
                     "%1 is not a regular file, so Lumora leaves it as it is and uses the default settings. "
                     "Changes are not saved until it is removed.",
                     "%1 不是普通文件，Lumora 不会改动它，暂用默认设置。移除它之前，更改不会保存。",
                     "%1 不是一般檔案，Lumora 不會改動它，暫用預設設定。移除它之前，變更不會儲存。")
            .arg(path);
    case Kind::unreadable:
        // The two-argument arg() fills both places in one pass, so a "%2" that happens to be in
        // the path stays as it is. Two chained calls would put the reason there.
        return localized(l,
                     "%1 cannot be read (%2), so Lumora leaves it as it is and uses the default settings. "
                     "Changes are not saved until it is mended or removed.",
                     "无法读取 %1（%2），Lumora 不会改动它，暂用默认设置。修复或移除它之前，更改不会保存。",
                     "無法讀取 %1（%2），Lumora 不會改動它，暫用預設設定。修復或移除它之前，變更不會儲存。")
            .arg(path, p.reason);
    case Kind::writeFailed:
        return localized(l, "Settings could not be saved in %1: %2. Changes last until Lumora quits.",
                     "设置无法保存到 %1：%2。更改仅在本次运行中有效。",
                     "設定無法儲存到 %1：%2。變更僅在本次執行中有效。")
            .arg(path, p.reason);
    case Kind::recordTooLarge:
        return localized(l, "The options are too large to store (%1 bytes).", "设置内容过大（%1 字节），无法保存。",
                     "設定內容過大（%1 位元組），無法儲存。")
            .arg(p.size);
    }
    return {};
}

}  // namespace

QString Preferences::loadError() const
{
    return describe(loadProblem_, value_.displayLanguage());
}

QString Preferences::writeError() const
{
    return describe(writeProblem_, value_.displayLanguage());
}

}  // namespace lumora
