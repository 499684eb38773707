// The registry hive file: any bytes parse or fail cleanly; what parses writes back to text that
// parses to the same hive.
#include "platform/registry/hive_text.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto first = platform::ParseHiveText({reinterpret_cast<const char*>(data), size});
    if (!first.ok)
        return 0;
    const auto again = platform::ParseHiveText(platform::FormatHiveText(first.hive));
    if (!again.ok || !(again.hive == first.hive))
        std::abort();
    return 0;
}
