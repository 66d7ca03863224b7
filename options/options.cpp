/*
 * Turns an options record into compact JSON and back, and derives the defaults from the user's
 * languages. Reading is all or nothing: the two lambdas in fromJson share one flag, so a single
 * bad member discards the whole record. The language travels as plain text in both directions and
 * becomes a Language only in displayLanguage.
 */
#include "options/options.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace lumora {

Options Options::defaults(const QStringList& preferredLanguages)
{
    Options options;
    std::vector<std::string> languages;
    for (const QString& tag : preferredLanguages) languages.push_back(tag.toStdString());
    options.language = QString::fromUtf8(rawValue(firstSpoken(languages)));
    return options;
}

QStringList userLanguages()
{
    QStringList list;
    for (const std::string& language :
         gettextLanguages(qgetenv("LC_ALL").toStdString(), qgetenv("LC_MESSAGES").toStdString(),
                          qgetenv("LANG").toStdString(), qgetenv("LANGUAGE").toStdString())) {
        list << QString::fromStdString(language);
    }
    return list;
}

Language Options::displayLanguage() const
{
    // A stored "fr" shows English here but stays "fr" in the record, so toJson writes it back
    // unchanged.
    return languageFromRaw(language.toStdString()).value_or(Language::english);
}

QByteArray Options::toJson() const
{
    QJsonObject object{
        {"language", language}, {"lanterns", lanterns}, {"sound", sound}, {"midnight", midnight},
        {"couplets", couplets}, {"right", right},       {"left", left},
    };
    if (shortcut) object.insert("shortcut", QString::fromUtf8(rawValue(*shortcut)));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Options> Options::fromJson(const QByteArray& bytes, const QStringList& preferredLanguages)
{
    if (bytes.size() > maxStoredSize) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    bool ok = true;
    auto text = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        // The flag only ever goes from true to false, so a good member read later cannot hide an
        // earlier fault. A missing key gives an undefined value, which fails this test like a
        // wrong type.
        ok = ok && value.isString();
        return value.toString();
    };
    auto flag = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        ok = ok && value.isBool();
        return value.toBool();
    };

    Options options = defaults(preferredLanguages);
    options.language = text("language");
    options.lanterns = flag("lanterns");
    options.sound = flag("sound");
    options.midnight = flag("midnight");
    options.couplets = flag("couplets");
    options.right = text("right");
    options.left = text("left");
    // Only absence means no shortcut: a member that is present but null or empty fails the record.
    if (object.contains(QLatin1String("shortcut"))) {
        const QString raw = text("shortcut");
        options.shortcut = shortcutFromRaw(raw.toStdString());
        ok = ok && options.shortcut.has_value();
    }
    if (!ok) return std::nullopt;
    return options;
}

}  // namespace lumora
