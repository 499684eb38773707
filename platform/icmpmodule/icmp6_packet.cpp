/*
 * Builds ICMPv6 echo requests and decides whether a received message answers one. JudgeIcmp6
 * checks the length, then has a reply compared field by field with the key of the request, or an
 * error searched for a quote of that request. What matches neither comes back as the default
 * result, Unrelated. Nothing is kept between calls.
 */
#include "platform/icmpmodule/icmp6_packet.h"

#include <cstring>

namespace nkicmp {

namespace {

// Network order to host order, byte by byte, so p needs no alignment: 0x12 0x34 gives 0x1234.
std::uint16_t read16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

std::uint32_t read32(const std::uint8_t* p) { return std::uint32_t(read16(p)) << 16 | read16(p + 2); }

bool isError(std::uint8_t type) { return type >= 1 && type <= 4; }

bool sameAddress(const std::uint8_t* p, const in6_addr& a) { return std::memcmp(p, a.s6_addr, 16) == 0; }

// Whether an error quotes our request: its IPv6 header straight followed by our echo request's
// header (a request of ours carries no extension header).
bool quotesRequest(const std::uint8_t* quoted, std::size_t size, const Echo6Key& key)
{
    if (size < kIpv6Header + kIcmpHeader || (quoted[0] >> 4) != 6 || quoted[6] != IPPROTO_ICMPV6)
        return false;
    const std::uint8_t* icmp = quoted + kIpv6Header;
    // Offset 24 is the destination field of the quoted IPv6 header.
    return sameAddress(quoted + 24, key.destination.sin6_addr) && icmp[0] == kEcho6Request &&
           read16(icmp + 4) == key.id && read16(icmp + 6) == key.seq;
}

bool isOurReply(const std::uint8_t* icmp, std::size_t size, const sockaddr_in6& from, const Echo6Key& key)
{
    // Hosts answer a multicast echo from their own unicast addresses, so the sender cannot equal
    // the destination.
    const bool anySender = IN6_IS_ADDR_MULTICAST(&key.destination.sin6_addr);
    // The subtraction relies on JudgeIcmp6 having refused anything shorter than the header;
    // otherwise it would wrap.
    return read16(icmp + 4) == key.id && read16(icmp + 6) == key.seq &&
           (anySender || SameDestination(from, key.destination)) && size - kIcmpHeader == key.size &&
           (key.size == 0 || std::memcmp(icmp + kIcmpHeader, key.data, key.size) == 0);
}

} // namespace

std::vector<std::uint8_t> BuildEcho6Request(std::uint16_t id, std::uint16_t seq, const void* data, std::size_t size)
{
    std::vector<std::uint8_t> packet = BuildEchoRequest(id, seq, data, size); // the same layout
    packet[0] = kEcho6Request;
    packet[2] = packet[3] = 0; // the kernel sums with the IPv6 pseudo-header
    return packet;
}

DWORD StatusOfIcmp6Error(std::uint8_t type, std::uint8_t code)
{
    using namespace platform;
    switch (type) {
    case 1:
        switch (code) {
        case 0: return IP_DEST_NO_ROUTE;
        case 1: case 5: case 6: return IP_DEST_PROHIBITED; // admin, source policy, reject route
        case 2: return IP_DEST_SCOPE_MISMATCH;
        case 3: return IP_DEST_ADDR_UNREACHABLE;
        case 4: return IP_DEST_PORT_UNREACHABLE;
        default: return IP_DEST_UNREACHABLE;
        }
    case 2: return IP_PACKET_TOO_BIG;
    case 3: return code == 1 ? IP_REASSEMBLY_TIME_EXCEEDED : IP_HOP_LIMIT_EXCEEDED;
    case 4: return IP_PARAMETER_PROBLEM;
    default: return IP_GENERAL_FAILURE;
    }
}

bool PlausibleMtu(std::uint32_t mtu, std::size_t dataSize)
{
    // With an 8-byte ICMP header, 1400 data bytes make a 1448-byte packet, so 1280 to 1447 pass.
    // Up to 1232 data bytes, no MTU does.
    return mtu >= kMinIpv6Mtu && mtu < kIpv6Header + kIcmpHeader + dataSize;
}

bool SameDestination(const sockaddr_in6& a, const sockaddr_in6& destination)
{
    if (!IN6_ARE_ADDR_EQUAL(&a.sin6_addr, &destination.sin6_addr))
        return false;
    // A link-local address is unique only on its link: fe80::1 in scope 2 and in scope 3 may be
    // different hosts. For other addresses the scope is ignored.
    return !IN6_IS_ADDR_LINKLOCAL(&destination.sin6_addr) || a.sin6_scope_id == destination.sin6_scope_id;
}

Received6 JudgeIcmp6(const std::uint8_t* icmp, std::size_t size, const sockaddr_in6& from, const Echo6Key& key)
{
    Received6 r;
    if (size < kIcmpHeader)
        return r;
    const std::uint8_t type = icmp[0];
    if (type == kEcho6Reply && isOurReply(icmp, size, from, key)) {
        r.outcome = Outcome::Reply;
        r.status = platform::IP_SUCCESS;
    } else if (isError(type) && quotesRequest(icmp + kIcmpHeader, size - kIcmpHeader, key)) {
        // A packet-too-big carries its MTU in the four bytes after the checksum. An implausible
        // one leaves r untouched, hence Unrelated.
        if (type == 2 && !PlausibleMtu(read32(icmp + 4), key.size))
            return r;
        r.outcome = Outcome::Error;
        r.status = StatusOfIcmp6Error(type, icmp[1]);
        if (type == 2)
            r.mtu = read32(icmp + 4);
    } else {
        return r;
    }
    r.from = from;
    return r;
}

} // namespace nkicmp
