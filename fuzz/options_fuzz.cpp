// The stored options record may be anything a disk or another program left.

#include "options/options.h"
#include "check.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList languages{QStringLiteral("zh-Hant-TW")};
    const auto options = Options::fromJson(bytes, languages);
    if (!options) return 0;
    // What loads writes back to the same record, and reads again the same.
    const QByteArray again = options->toJson();
    const auto reread = Options::fromJson(again, languages);
    LUMORA_CHECK(reread && *reread == *options);
    LUMORA_CHECK(reread->toJson() == again);
    return 0;
}
