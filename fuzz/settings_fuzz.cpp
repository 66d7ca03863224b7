// The settings file (and an earlier version's INI file) may hold anything a
// disk, a dotfile manager or another program left.

#include "options/stored_settings.h"
#include "check.h"


using namespace lumora;

namespace {

// What one reading gives back, and that a write of it reads back the same.
void checkRoundTrip(const StoredSettings& stored)
{
    const auto again = StoredSettings::parse(stored.toJson());
    LUMORA_CHECK(again.has_value());
    LUMORA_CHECK(again->options() == stored.options());
    LUMORA_CHECK(again->lastAutomaticShow() == stored.lastAutomaticShow());
    LUMORA_CHECK(again->noTrayNoticeShown() == stored.noTrayNoticeShown());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Files beyond the limit are never read.
    if (qint64(size) > StoredSettings::maxLegacySize) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto stored = StoredSettings::parse(bytes)) {
        checkRoundTrip(*stored);
        // A change keeps what was there besides.
        StoredSettings changed = *stored;
        changed.setLastAutomaticShow(2027);
        const auto reread = StoredSettings::parse(changed.toJson());
        LUMORA_CHECK(reread && reread->lastAutomaticShow() == 2027 && reread->options() == stored->options());
    }
    if (const auto legacy = StoredSettings::fromIni(bytes)) checkRoundTrip(*legacy);
    return 0;
}
