#pragma once
// ICMPv6 messages built by hand, as a router or an attacker would send them: the unit tests feed
// them to the judge, the lab tests send them on loopback (the kernel fills in the checksum).

#include "platform/icmpmodule/icmp6_packet.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace nk_test {

inline sockaddr_in6 V6(const char* text, unsigned scope = 0)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    a.sin6_scope_id = scope;
    return a;
}

inline std::vector<std::uint8_t> Echo6Reply(std::uint16_t id, std::uint16_t seq, const std::string& data)
{
    auto m = nkicmp::BuildEcho6Request(id, seq, data.data(), data.size());
    m[0] = nkicmp::kEcho6Reply;
    return m;
}

// An ICMPv6 error of `type` and `code` whose 4-byte field holds `field` (the MTU of a
// packet-too-big, the pointer of a parameter problem), quoting the IPv6 header and the start of
// an echo request to `target`, cut to `quoted` bytes.
inline std::vector<std::uint8_t> Icmp6Error(std::uint8_t type, std::uint8_t code, std::uint32_t field,
                                            const char* target, std::uint16_t id, std::uint16_t seq,
                                            std::size_t quoted = 48 + 8)
{
    std::vector<std::uint8_t> m{type, code, 0, 0, std::uint8_t(field >> 24), std::uint8_t(field >> 16),
                                std::uint8_t(field >> 8), std::uint8_t(field)};
    const auto request = nkicmp::BuildEcho6Request(id, seq, "abcdefgh", 8);
    std::vector<std::uint8_t> ip(nkicmp::kIpv6Header, 0);
    ip[0] = 0x60;
    ip[4] = 0;
    ip[5] = std::uint8_t(request.size());
    ip[6] = IPPROTO_ICMPV6;
    ip[7] = 64;
    const sockaddr_in6 from = V6("2001:db8:1::2"), to = V6(target);
    std::memcpy(&ip[8], &from.sin6_addr, 16);
    std::memcpy(&ip[24], &to.sin6_addr, 16);
    ip.insert(ip.end(), request.begin(), request.end());
    ip.resize(std::min(ip.size(), quoted));
    m.insert(m.end(), ip.begin(), ip.end());
    return m;
}

} // namespace nk_test
