#include "update/site.h"


namespace lumora {

namespace {

// Appends below the base's path, which may or may not end in "/": a plain
// resolve would drop the base's last segment when the slash is missing.
QUrl below(const QUrl& base, const QString& component)
{
    QUrl url = base;
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + component, QUrl::TolerantMode);
    return url;
}

}  // namespace

Site Site::production()
{
    // CMake has checked the text: an https URL with a host.
    return Site{QUrl(QStringLiteral(LUMORA_SITE_URL), QUrl::StrictMode)};
}

QUrl Site::download() const
{
    return base;
}

QUrl Site::privacy() const
{
    return below(base, QStringLiteral("privacy/"));
}

QUrl Site::feed() const
{
    return below(base, QStringLiteral("version.json"));
}

QUrl supportMail()
{
    return QUrl(QStringLiteral("mailto:" LUMORA_SUPPORT_EMAIL));
}

}  // namespace lumora
