#pragma once

// The product site: where the download page, the privacy page and the
// version feed live.

#include <QUrl>

namespace lumora {

struct Site {
    QUrl base;  // https, with or without a trailing "/"

    // The site this build was configured with (LUMORA_SITE_URL).
    static Site production();

    QUrl download() const;  // the base itself
    QUrl privacy() const;   // base + "privacy/"
    QUrl feed() const;      // base + "version.json"
};

// "mailto:" and the support address this build was configured with (LUMORA_SUPPORT_EMAIL).
QUrl supportMail();

}  // namespace lumora
