/*
 * Holds the stored settings as one JSON object, filled by parse() from JSON or by fromIni() from
 * an INI file, and written back by toJson(). Values are not checked on loading; each getter tests
 * the type it needs and falls back to nothing, 0 or false.
 */
#include "app/stored_settings.h"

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
    // Valid JSON that is not an object, such as [], is refused too, since the settings are looked
    // up by key.
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        if (error) {
            *error = parsed.error != QJsonParseError::NoError
                         ? QStringLiteral("%1 at byte %2").arg(parsed.errorString()).arg(parsed.offset)
                         : QStringLiteral("not a JSON object");
        }
        return std::nullopt;
    }
    StoredSettings stored;
    // The object is kept whole, so keys this class does not know survive a later toJson().
    stored.object_ = document.object();
    return stored;
}

std::optional<StoredSettings> StoredSettings::fromIni(const QByteArray& bytes)
{
    // QSettings reads only files. The copy is private to this call, so what
    // it reads cannot be swapped for a FIFO behind the caller's checks.
    QTemporaryDir folder;
    if (!folder.isValid()) return std::nullopt;
    const QString path = folder.filePath(QStringLiteral("Lumora.conf"));
    {
        // The inner scope closes the file before QSettings opens it by path. The flush is part of
        // the test because a buffered write can still fail there.
        QFile copy(path);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.flush()) {
            return std::nullopt;
        }
    }
    // A line QSettings cannot parse (junk before [General]) sets a format
    // error but leaves every key it could read: those are kept.
    const QSettings ini(path, QSettings::IniFormat);
    StoredSettings stored;
    // Tells a file holding none of the three keys, which yields nothing, from one whose values
    // happen to equal the defaults.
    bool any = false;
    const QVariant options = ini.value(kOptions);
    switch (options.metaType().id()) {
    case QMetaType::QByteArray: stored.setOptions(options.toByteArray()); any = true; break;
    case QMetaType::QString: stored.setOptions(options.toString().toUtf8()); any = true; break;
    default: break;
    }
    bool ok = false;
    // Read as text so that ok reports failure: "2026" is stored, while a missing key or a word is
    // skipped rather than becoming year 0.
    const int year = ini.value(kLastAutomaticShow).toString().toInt(&ok);
    if (ok) {
        stored.setLastAutomaticShow(year);
        any = true;
    }
    // toBool() gives false for a missing key as well, hence the separate test for presence.
    if (ini.contains(kNoTrayNoticeShown)) {
        stored.setNoTrayNoticeShown(ini.value(kNoTrayNoticeShown).toBool());
        any = true;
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
    // Both forms setOptions() can store come back as bytes. An object is written compactly, so the
    // original spacing is not kept.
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
        // Text that is no JSON object is stored as a string instead of being dropped: [1] is kept
        // as "[1]", and options() returns those same characters.
        object_.insert(kOptions, QString::fromUtf8(json));
    }
}

int StoredSettings::lastAutomaticShow() const
{
    const QJsonValue value = object_.value(kLastAutomaticShow);
    if (!value.isDouble()) return 0;
    const double year = value.toDouble();
    // JSON numbers are doubles, and converting one outside int's range is undefined, so the range
    // is tested before the cast. Both 2026.5 and 3000000000 read as 0.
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
    // A missing key or a value of another type, even the string "true", reads as false.
    return object_.value(kNoTrayNoticeShown).toBool();
}

void StoredSettings::setNoTrayNoticeShown(bool shown)
{
    object_.insert(kNoTrayNoticeShown, shown);
}

}  // namespace lumora
