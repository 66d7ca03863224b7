#pragma once

// The version feed: "version.json" on the product site, a JSON object whose
// string member "version" names the latest release, such as
//   {"version": "1.2.1"}

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora::Feed {

// The feed's version text when it is newer than `installed`; nothing when it
// is not, or when either the feed or the installed text cannot be read.
std::optional<QString> newer(const QByteArray& body, const QString& installed);

}  // namespace lumora::Feed
