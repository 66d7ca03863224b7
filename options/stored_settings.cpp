/*
 * Holds the settings file as one JSON object and reads or sets three of its members. parse keeps
 * the whole object, so members unknown here come out of toJson again. Types are checked when a
 * member is read, not in parse, so one odd value does not make the file unreadable. fromIni fills
 * the same object from INI text, by way of a temporary file.
 */
#include "options/stored_settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace lumora {

namespace {

const QString kOptions = QStringLiteral("options");
const QString kLastAutomaticShow = QStringLiteral("lastAutomaticShow");
const QString kNoTrayNoticeShown = QStringLiteral("noTrayNoticeShown");

}  // namespace

std::optional<StoredSettings> StoredSettings::parse(const QByteArray& bytes, QString* error)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        if (error) {
            *error = parsed.error != QJsonParseError::NoError
                         ? QStringLiteral("%1 at byte %2").arg(parsed.errorString()).arg(parsed.offset)
                         : QStringLiteral("not a JSON object");
        }
        return std::nullopt;
    }
    StoredSettings stored;
    stored.object_ = document.object();
    return stored;
}

namespace {

// The three keys QSettings reads from `bytes`, added to `stored` where it
// has none yet. True when it found any.
bool readIni(const QByteArray& bytes, StoredSettings& stored, bool& hasOptions, bool& hasYear, bool& hasNotice)
{
    // QSettings reads only files. The copy is private to this call, so what
    // it reads cannot be swapped for a FIFO behind the caller's checks.
    QTemporaryDir folder;
    // A failed copy counts as no keys found, so it does not end the migration by itself: fromIni
    // may still try its second pass.
    if (!folder.isValid()) return false;
    const QString path = folder.filePath(QStringLiteral("Lumora.conf"));
    {
        // The inner block closes the copy before QSettings opens it, and flush() brings out a
        // write error that buffering would otherwise hide.
        QFile copy(path);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.flush()) return false;
    }
    const QSettings ini(path, QSettings::IniFormat);
    bool any = false;
    if (!hasOptions) {
        const QVariant options = ini.value(kOptions);
        // QSettings gives a byte array for a value written as @ByteArray(...) and a string for
        // plain text. A missing key, or a value it splits at commas into a list, falls to the
        // default and leaves hasOptions false.
        switch (options.metaType().id()) {
        case QMetaType::QByteArray: stored.setOptions(options.toByteArray()); hasOptions = any = true; break;
        case QMetaType::QString: stored.setOptions(options.toString().toUtf8()); hasOptions = any = true; break;
        default: break;
        }
    }
    if (!hasYear) {
        bool ok = false;
        // A missing key becomes an empty string, which toInt refuses, so it is not mistaken for a
        // stored 0.
        const int year = ini.value(kLastAutomaticShow).toString().toInt(&ok);
        if (ok) {
            stored.setLastAutomaticShow(year);
            hasYear = any = true;
        }
    }
    // toBool() gives false for a missing key as well; without contains() that would count as a key
    // found.
    if (!hasNotice && ini.contains(kNoTrayNoticeShown)) {
        stored.setNoTrayNoticeShown(ini.value(kNoTrayNoticeShown).toBool());
        hasNotice = any = true;
    }
    return any;
}

}  // namespace

std::optional<StoredSettings> StoredSettings::fromIni(const QByteArray& bytes)
{
    StoredSettings stored;
    bool hasOptions = false, hasYear = false, hasNotice = false;
    bool any = readIni(bytes, stored, hasOptions, hasYear, hasNotice);
    // Junk before [General] (an unclosed quote) can hide every key after
    // it from QSettings: what starts at the group is read again for the
    // keys still missing.
    const qsizetype group = bytes.indexOf("\n[General]");
    // The line break in the search text ties the match to the start of a line, and group + 1 skips
    // it. A file that begins with [General] does not match there, and has nothing before the group
    // to hide its keys.
    if (group >= 0 && !(hasOptions && hasYear && hasNotice)) {
        // readIni stands on the left so that it runs even when the first pass found something;
        // with the operands swapped, || would skip it.
        any = readIni(bytes.mid(group + 1), stored, hasOptions, hasYear, hasNotice) || any;
    }
    if (!any) return std::nullopt;
    return stored;
}

QByteArray StoredSettings::toJson() const
{
    return QJsonDocument(object_).toJson(QJsonDocument::Indented);
}

std::optional<QByteArray> StoredSettings::options() const
{
    const QJsonValue value = object_.value(kOptions);
    // Both forms that setOptions can store come back as bytes: an object as compact JSON, a string
    // as its UTF-8 text. Another type counts as no options.
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isString()) return value.toString().toUtf8();
    return std::nullopt;
}

void StoredSettings::setOptions(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        object_.insert(kOptions, document.object());
    } else {
        // Text that is not a JSON object is kept as a string instead of being dropped.
        // Options::fromJson decides later whether it is usable.
        object_.insert(kOptions, QString::fromUtf8(json));
    }
}

int StoredSettings::lastAutomaticShow() const
{
    const QJsonValue value = object_.value(kLastAutomaticShow);
    if (!value.isDouble()) return 0;
    const double year = value.toDouble();
    // JSON numbers arrive as doubles: 2027.0 gives 2027, while 2026.5 and 1e10 give 0. The range
    // is tested before the cast, because converting a double that does not fit an int is
    // undefined.
    if (year != std::trunc(year) || year < std::numeric_limits<int>::min() ||
        year > std::numeric_limits<int>::max()) {
        return 0;
    }
    return int(year);
}

void StoredSettings::setLastAutomaticShow(int year)
{
    object_.insert(kLastAutomaticShow, year);
}

bool StoredSettings::noTrayNoticeShown() const
{
    // Missing or not a boolean reads as false, so the notice counts as not yet shown.
    return object_.value(kNoTrayNoticeShown).toBool();
}

void StoredSettings::setNoTrayNoticeShown(bool shown)
{
    object_.insert(kNoTrayNoticeShown, shown);
}

}  // namespace lumora
