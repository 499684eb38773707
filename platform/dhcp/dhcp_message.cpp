/*
 * Turns the raw bytes of a DHCP message into an address, a server and a lease time. Size and magic
 * cookie are checked first, which makes the fixed fields readable; one pass then walks the options
 * as code, length, value. The byte helpers check no bounds, so their callers must prove the range
 * beforehand.
 */
#include "platform/dhcp/dhcp_message.h"

#include <cstdio>

namespace platform {

namespace {

constexpr size_t kYiaddr = 16;
constexpr size_t kCookie = 236;
constexpr size_t kOptions = 240;
constexpr unsigned char kMagic[4] = {99, 130, 83, 99};
constexpr unsigned char kPad = 0, kEnd = 255, kLeaseTime = 51, kServerId = 54;

// A plain char may be signed: without the cast, byte 192 could read as -64.
unsigned char byteAt(std::string_view b, size_t i) { return static_cast<unsigned char>(b[i]); }

std::string dotted(std::string_view b, size_t at)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", byteAt(b, at), byteAt(b, at + 1), byteAt(b, at + 2),
                  byteAt(b, at + 3));
    return text;
}

std::uint32_t number32(std::string_view b, size_t at)
{
    // Most significant byte first: 0, 1, 81, 128 gives 65536 + 20736 + 128 = 86400.
    return (std::uint32_t{byteAt(b, at)} << 24) | (std::uint32_t{byteAt(b, at + 1)} << 16) |
        (std::uint32_t{byteAt(b, at + 2)} << 8) | std::uint32_t{byteAt(b, at + 3)};
}

} // namespace

std::optional<DhcpMessageLease> ParseDhcpMessage(std::string_view bytes)
{
    if (bytes.size() < kOptions)
        return std::nullopt;
    for (size_t i = 0; i < 4; ++i)
        if (byteAt(bytes, kCookie + i) != kMagic[i])
            return std::nullopt;
    DhcpMessageLease lease;
    lease.address = dotted(bytes, kYiaddr);
    size_t i = kOptions;
    while (i < bytes.size()) {
        const unsigned char code = byteAt(bytes, i);
        if (code == kEnd)
            break;
        if (code == kPad) {
            ++i;
            continue;
        }
        if (i + 1 >= bytes.size())
            break;
        const size_t length = byteAt(bytes, i + 1);
        const size_t value = i + 2;
        if (value + length > bytes.size())
            break;
        if (code == kServerId && length == 4)
            lease.server = dotted(bytes, value);
        else if (code == kLeaseTime && length == 4)
            lease.leaseTime = number32(bytes, value);
        // Advances by at least two bytes, even for length 0; a repeated option overwrites the
        // earlier value.
        i = value + length;
    }
    return lease;
}

} // namespace platform
