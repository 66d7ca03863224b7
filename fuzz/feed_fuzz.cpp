// The update feed's body comes from the network: any bytes.

#include "update/feed.h"
#include "check.h"
#include "core/version.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string installed = input.ConsumeRandomLengthString(24);
    const std::string body = input.ConsumeRemainingBytesAsString();
    const auto newer = Feed::newer(QByteArray::fromStdString(body), QString::fromStdString(installed));
    if (!newer) return 0;
    // Only a real version newer than a real installed one comes back.
    const auto latest = Version::parse(newer->toStdString());
    const auto current = Version::parse(installed);
    LUMORA_CHECK(latest && current && *current < *latest);
    return 0;
}
