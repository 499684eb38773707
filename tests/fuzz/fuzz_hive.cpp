// The registry hive file: any bytes parse or fail cleanly; what parses keeps the registry's
// bounds (every key path one the program could write) and writes back to text that parses to the
// same hive.
#include "platform/registry/hive_text.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto first = platform::ParseHiveText({reinterpret_cast<const char*>(data), size});
    if (!first.ok)
        return 0;
    if (first.hive.pathBytes() > platform::kMaxHiveBytes)
        std::abort();
    for (const platform::HiveKey& key : first.hive.keys())
        if (!platform::IsValidKeyPath(first.hive.pathOf(key)))
            std::abort();
    const auto again = platform::ParseHiveText(platform::FormatHiveText(first.hive));
    if (!again.ok || !(again.hive == first.hive))
        std::abort();
    return 0;
}
