#include "options/preferences.h"

#include "files/regular_file.h"
#include "text/localized.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace lumora {

namespace {

// How long a typed change may wait for the next keystroke before it is
// written (ms): a few writes a second at most, the last one soon after.
constexpr int kWriteDelay = 300;
// How long the watch's events gather before the file is read (ms): an
// editor's save is several of them.
constexpr int kSettleDelay = 50;

QJsonObject objectOf(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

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
    load();
    std::optional<Options> record;
    if (const auto bytes = stored_.options()) record = Options::fromJson(*bytes, preferredLanguages_);
    value_ = record.value_or(Options::defaults(preferredLanguages_));
    pending_.setSingleShot(true);
    pending_.setInterval(kWriteDelay);
    connect(&pending_, &QTimer::timeout, this, &Preferences::writeOptions);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleDelay);
    connect(&settle_, &QTimer::timeout, this, [this] {
        sync();
        follow();
    });
    if (QCoreApplication::instance()) {
        connect(qApp, &QCoreApplication::aboutToQuit, this, &Preferences::flush);
        watch_ = std::make_unique<QFileSystemWatcher>();
        connect(watch_.get(), &QFileSystemWatcher::fileChanged, &settle_, qOverload<>(&QTimer::start));
        connect(watch_.get(), &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
        follow();
    }
}

void Preferences::load()
{
    using RegularFile::Status;
    const RegularFile::Contents file = RegularFile::read(files_.file, StoredSettings::maxFileSize);
    switch (file.status) {
    case Status::read: {
        QString why;
        seen_ = file.bytes;
        if (auto parsed = StoredSettings::parse(file.bytes, &why)) {
            stored_ = std::move(*parsed);
        } else {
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
    if (legacy.status == Status::read) {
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
    const Options previous = value_;
    value_ = options;
    // Only what changed here is written over what the file holds then.
    const QJsonObject before = objectOf(previous.toJson()), after = objectOf(value_.toJson());
    for (const QJsonObject& members : {before, after}) {
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (before.value(it.key()) != after.value(it.key())) dirty_.insert(it.key());
        }
    }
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
        setWriteProblem({Problem::Kind::recordTooLarge, files_.file, {}, bytes.size()});
        return;
    }
    write();
}

void Preferences::setConflict(bool conflict)
{
    if (conflict == conflict_) return;
    conflict_ = conflict;
    emit conflictChanged(conflict_);
}

void Preferences::setLastAutomaticShow(int year)
{
    stored_.setLastAutomaticShow(year);
    dirtyShow_ = true;
    write();
}

void Preferences::setTrayNoticeShown()
{
    stored_.setNoTrayNoticeShown(true);
    dirtyNotice_ = true;
    write();
}

// Reads the file as it is now: a change another program made is taken in,
// a file that cannot be read (again) refuses writes, a mended one is taken up.
void Preferences::sync()
{
    using RegularFile::Status;
    const RegularFile::Contents file = RegularFile::read(files_.file, StoredSettings::maxFileSize);
    switch (file.status) {
    case Status::missing:
        // Gone: what is in memory is written whole next time.
        seen_.clear();
        setLoadProblem({});
        return;
    case Status::tooLarge:
    case Status::notRegular:
    case Status::failed:
        // Refused at launch, it stays refused (for the reason of now); one
        // that turns into this while Lumora runs is said by the write that fails.
        if (loadProblem_.kind == Problem::Kind::none) return;
        setLoadProblem(file.status == Status::tooLarge     ? Problem{Problem::Kind::tooLarge, files_.file, {}}
                       : file.status == Status::notRegular ? Problem{Problem::Kind::notRegular, files_.file, {}}
                                                           : Problem{Problem::Kind::unreadable, files_.file, file.error});
        return;
    case Status::read: break;
    }
    if (file.bytes == seen_ && loadProblem_.kind == Problem::Kind::none) return;
    QString why;
    std::optional<StoredSettings> parsed = StoredSettings::parse(file.bytes, &why);
    if (!parsed) {
        setLoadProblem({Problem::Kind::unreadable, files_.file, why});
        return;
    }
    seen_ = file.bytes;
    // What was set here and not yet written stays.
    if (dirtyShow_) parsed->setLastAutomaticShow(stored_.lastAutomaticShow());
    if (dirtyNotice_) parsed->setNoTrayNoticeShown(stored_.noTrayNoticeShown());
    stored_ = std::move(*parsed);
    setLoadProblem({});
    takeIn();
}

// The file's options record becomes the value, but for the members changed
// here and not yet written. A record that cannot be read changes nothing;
// the next write replaces it whole.
void Preferences::takeIn()
{
    const std::optional<QByteArray> stored = stored_.options();
    if (!stored || !Options::fromJson(*stored, preferredLanguages_)) return;
    const std::optional<Options> next = Options::fromJson(record(), preferredLanguages_);
    if (!next || *next == value_) return;
    const Options previous = value_;
    value_ = *next;
    emit valueChanged();
    if (changed) changed(previous);
}

// The options record to store: the file's, with the members changed here
// put in; ours whole when the file has none that can be read. Members the
// file holds that Lumora does not know stay.
QByteArray Preferences::record() const
{
    const std::optional<QByteArray> stored = stored_.options();
    if (!stored || !Options::fromJson(*stored, preferredLanguages_)) return value_.toJson();
    QJsonObject merged = objectOf(*stored);
    const QJsonObject mine = objectOf(value_.toJson());
    for (const QString& member : dirty_) {
        if (mine.contains(member)) {
            merged.insert(member, mine.value(member));
        } else {
            merged.remove(member);
        }
    }
    return QJsonDocument(merged).toJson(QJsonDocument::Compact);
}

// Watches the file, where a symlink there leads, and both folders: a
// rename over the file replaces what was watched.
void Preferences::follow()
{
    if (!watch_) return;
    const QString target = RegularFile::resolved(files_.file);
    QStringList paths;
    for (const QString& file : {files_.file, target}) {
        if (QFileInfo::exists(file)) paths << file;
        const QString folder = QFileInfo(file).absolutePath();
        if (QFileInfo(folder).isDir()) paths << folder;
    }
    paths.removeDuplicates();
    const QStringList watched = watch_->files() + watch_->directories();
    QStringList gone;
    for (const QString& path : watched) {
        if (!paths.contains(path)) gone << path;
    }
    if (!gone.isEmpty()) watch_->removePaths(gone);
    QStringList added;
    for (const QString& path : paths) {
        if (!watched.contains(path)) added << path;
    }
    if (!added.isEmpty()) watch_->addPaths(added);
}

void Preferences::write()
{
    sync();
    // A file that could not be read is the user's to mend: it is replaced
    // only once it is mended or gone.
    if (loadProblem_.kind != Problem::Kind::none) {
        setWriteProblem(loadProblem_);
        return;
    }
    const QString folder = QFileInfo(files_.file).absolutePath();
    if (!QFileInfo(files_.file).isSymLink() && !QDir().mkpath(folder)) {
        setWriteProblem({Problem::Kind::writeFailed, files_.file, QStringLiteral("the folder cannot be made")});
        return;
    }
    StoredSettings next = stored_;
    next.setOptions(record());
    const QByteArray bytes = next.toJson();
    const QString error = RegularFile::replace(files_.file, bytes);
    if (error.isEmpty()) {
        stored_ = std::move(next);
        seen_ = bytes;
        dirty_.clear();
        dirtyShow_ = dirtyNotice_ = false;
        pending_.stop();  // carried by this write
        follow();
    }
    setWriteProblem(error.isEmpty() ? Problem{} : Problem{Problem::Kind::writeFailed, files_.file, error});
}

void Preferences::setLoadProblem(Problem problem)
{
    if (problem == loadProblem_) return;
    // A write refused for the old reason is no longer refused for it.
    if (writeProblem_ == loadProblem_) setWriteProblem({});
    loadProblem_ = std::move(problem);
    emit loadErrorChanged();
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
