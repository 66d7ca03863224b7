#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace lumora {

// What Lumora's settings file holds: one JSON object with the options
// record under "options", the year of the last automatic show under
// "lastAutomaticShow" and the flag "noTrayNoticeShown". Members it does not
// know are kept as they were for the next write. Qt Core only.
//
//     auto stored = StoredSettings::parse(bytes);   // nothing: not a JSON object
//     stored->setLastAutomaticShow(2027);
//     write(stored->toJson());
class StoredSettings {
public:
    // A file larger than this is not one Lumora wrote (the options record
    // alone is capped at 64 KiB).
    static constexpr qint64 maxFileSize = 256 * 1024;
    // The QSettings INI file of earlier versions, whose byte strings are
    // written escaped: four bytes for one at worst.
    static constexpr qint64 maxLegacySize = 1024 * 1024;

    // Nothing when `bytes` are not one JSON object. `error` gets the
    // parser's reason.
    static std::optional<StoredSettings> parse(const QByteArray& bytes, QString* error = nullptr);
    // The values of the INI file QSettings("Lumora", "Lumora") wrote: the
    // three keys of [General]. Nothing when no key could be read.
    static std::optional<StoredSettings> fromIni(const QByteArray& bytes);

    // Indented, so a person can read and edit it.
    QByteArray toJson() const;

    // The options record as the bytes Options::fromJson reads: an object
    // member as compact JSON, a text member (a damaged record carried over
    // from an INI file) as its UTF-8; nothing when absent or of another type.
    std::optional<QByteArray> options() const;
    // `json` is stored as an object when it is one, else as text.
    void setOptions(const QByteArray& json);

    // 0 when absent or not a whole number of int range.
    int lastAutomaticShow() const;
    void setLastAutomaticShow(int year);

    bool noTrayNoticeShown() const;
    void setNoTrayNoticeShown(bool shown);

    friend bool operator==(const StoredSettings&, const StoredSettings&) = default;

private:
    QJsonObject object_;
};

}  // namespace lumora
