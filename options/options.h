#pragma once

#include "options/shortcut.h"
#include "core/language.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// The user's choices, kept as one record. Stored as one compact UTF-8 JSON
// object; `language` holds a raw value as stored, not validated.
struct Options {
    QString language;
    bool lanterns = true, sound = true, midnight = true, couplets = false;
    QString right, left;  // the couplet lines as typed
    std::optional<Shortcut> shortcut;

    // A stored record larger than this is not one we wrote.
    static constexpr qsizetype maxStoredSize = 64 * 1024;

    // The record of a fresh installation; its language is the first of
    // `preferredLanguages` that Lumora speaks (tags such as "zh-Hant-TW" or
    // "zh_TW.UTF-8"), English when none is.
    static Options defaults(const QStringList& preferredLanguages);
    // English for anything but "en", "zh-Hans" and "zh-Hant".
    Language displayLanguage() const;

    // {"language":…,"lanterns":…,"sound":…,"midnight":…,"couplets":…,
    //  "right":…,"left":…,"shortcut":"⌃⌥R"}; "shortcut" left out when none.
    QByteArray toJson() const;
    // Nothing on any fault: not JSON, not an object, a member missing or of
    // the wrong type, an unknown shortcut, more than maxStoredSize bytes.
    // Members of no meaning here are ignored.
    static std::optional<Options> fromJson(const QByteArray& bytes, const QStringList& preferredLanguages);

    friend bool operator==(const Options&, const Options&) = default;
};

// The user's languages from the environment, by gettext's rule (see
// gettextLanguages): what the defaults follow.
QStringList userLanguages();

}  // namespace lumora
