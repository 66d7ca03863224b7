/*
 * Passes on the feed's version text only when it is strictly newer than the installed one.
 * Malformed JSON, a missing or non-string member and an unparsable version on either side give the
 * same nullopt as an equal version does.
 */
#include "update/feed.h"

#include "core/version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace lumora::Feed {

std::optional<QString> newer(const QByteArray& body, const QString& installed)
{
    const auto current = Version::parse(installed.toStdString());
    if (!current) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue member = document.object().value(QLatin1String("version"));
    if (!member.isString()) return std::nullopt;
    const auto latest = Version::parse(member.toString().toStdString());
    if (!latest || !(*current < *latest)) return std::nullopt;
    return QString::fromStdString(latest->text);
}

}  // namespace lumora::Feed
