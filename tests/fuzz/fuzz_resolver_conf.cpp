// Resolver configuration files (/etc/resolv.conf and the stub resolvers' upstream files).
#include "platform/iphelper/resolver_conf.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto conf = platform::ParseResolverConf({reinterpret_cast<const char*>(data), size});
    (void)platform::NamesOnlyLocalStub(conf);
    return 0;
}
