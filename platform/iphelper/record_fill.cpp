/*
 * Writes IPv4 addresses and prefix lengths as dotted text, with DottedMask handing its computed
 * mask to DottedAddress.
 */
#include "platform/iphelper/record_fill.h"

#include <arpa/inet.h>

namespace platform {

std::string DottedAddress(std::uint32_t networkOrder)
{
    in_addr address{networkOrder};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string DottedMask(int prefixLength)
{
    if (prefixLength <= 0)
        return DottedAddress(0);
    // A 32-bit shift by 32 is undefined, so both ends of the range are handled apart. Prefix 24
    // shifts by 8 and gives 255.255.255.0.
    std::uint32_t bits = prefixLength >= 32 ? ~0u : ~0u << (32 - prefixLength);
    return DottedAddress(htonl(bits));
}

} // namespace platform
