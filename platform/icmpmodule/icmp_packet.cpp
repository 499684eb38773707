/*
 * Builds ICMPv4 echo requests as bytes and decides whether an incoming message answers the one in
 * flight, described by an EchoKey. Both parsers end in JudgeIcmp: the raw one first steps over the
 * IP header and afterwards adds its TTL and TOS, the datagram one passes the message straight on.
 * A reply's data points into the caller's buffer, so it must be copied before the next read
 * overwrites it.
 */
#include "platform/icmpmodule/icmp_packet.h"

#include <cstring>

namespace nkicmp {

namespace {

std::uint16_t read16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

IPAddr readAddress(const std::uint8_t* p)
{
    IPAddr a;
    std::memcpy(&a, p, 4); // stays in network order
    return a;
}

// The same error types that filterRawSocket lets through; a type added here alone would still not
// arrive on a raw socket.
bool isError(std::uint8_t type) { return type == 3 || type == 4 || type == 5 || type == 11 || type == 12; }

// The IP header length of a packet, 0 when it is not a plausible IPv4 header.
std::size_t ipHeaderLength(const std::uint8_t* p, std::size_t size)
{
    if (size < 20 || (p[0] >> 4) != 4)
        return 0;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes. A length below 20 or
    // beyond the bytes received is refused, so callers can index past the header.
    const std::size_t ihl = std::size_t(p[0] & 0x0F) * 4;
    return ihl >= 20 && ihl <= size ? ihl : 0;
}

// Whether an ICMP error quotes our request (its IP header and first 8 bytes).
bool quotesRequest(const std::uint8_t* quoted, std::size_t size, const EchoKey& key)
{
    const std::size_t ihl = ipHeaderLength(quoted, size);
    if (!ihl || size < ihl + kIcmpHeader || quoted[9] != 1)
        return false;
    const std::uint8_t* icmp = quoted + ihl;
    // The quoted packet is our own, so its destination (bytes 16 to 19) is compared, not the
    // sender of the error, which may be any router on the way.
    return readAddress(quoted + 16) == key.destination && icmp[0] == kEchoRequest &&
           read16(icmp + 4) == key.id && read16(icmp + 6) == key.seq;
}

} // namespace

// Over a message that already contains its correct checksum the result is 0, which is what
// JudgeIcmp tests.
std::uint16_t InternetChecksum(const std::uint8_t* bytes, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += read16(bytes + i);
    // An odd last byte counts as the high half of a word: 01 02 03 sums to 0x0102 + 0x0300 =
    // 0x0402, giving 0xFBFD.
    if (size & 1)
        sum += std::uint32_t(bytes[size - 1]) << 8;
    // One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t id, std::uint16_t seq, const void* data,
                                           std::size_t size)
{
    std::vector<std::uint8_t> packet(kIcmpHeader + size, 0);
    packet[0] = kEchoRequest;
    packet[4] = std::uint8_t(id >> 8);
    packet[5] = std::uint8_t(id);
    packet[6] = std::uint8_t(seq >> 8);
    packet[7] = std::uint8_t(seq);
    if (size)
        std::memcpy(packet.data() + kIcmpHeader, data, size);
    // Must come last, while the two checksum bytes are still zero and everything else is in place.
    const std::uint16_t sum = InternetChecksum(packet.data(), packet.size());
    packet[2] = std::uint8_t(sum >> 8);
    packet[3] = std::uint8_t(sum);
    return packet;
}

DWORD StatusOfIcmpError(std::uint8_t type, std::uint8_t code)
{
    using namespace platform;
    switch (type) {
    case 3:
        // Code 4 means that fragmentation was needed but forbidden. Codes not listed count as an
        // unreachable host.
        switch (code) {
        case 0: case 6: case 9: case 11: return IP_DEST_NET_UNREACHABLE;
        case 2: return IP_DEST_PROT_UNREACHABLE;
        case 3: return IP_DEST_PORT_UNREACHABLE;
        case 4: return IP_PACKET_TOO_BIG;
        case 5: return IP_BAD_ROUTE;
        default: return IP_DEST_HOST_UNREACHABLE;
        }
    case 4: return IP_SOURCE_QUENCH;
    case 5: return IP_BAD_ROUTE;
    case 11: return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case 12: return IP_PARAM_PROBLEM;
    default: return IP_GENERAL_FAILURE;
    }
}

Received JudgeIcmp(const std::uint8_t* icmp, std::size_t size, IPAddr from, const EchoKey& key)
{
    Received r;
    // The kernel checks the sum before a datagram socket sees a message, but a raw socket gets
    // a copy of whatever arrived.
    if (size < kIcmpHeader || InternetChecksum(icmp, size) != 0)
        return r;
    const std::uint8_t type = icmp[0];
    if (type == kEchoReply) {
        if (read16(icmp + 4) != key.id || read16(icmp + 6) != key.seq)
            return r;
        r.outcome = Outcome::Reply;
        r.data = icmp + kIcmpHeader;
        r.dataSize = size - kIcmpHeader;
    } else if (isError(type) && quotesRequest(icmp + kIcmpHeader, size - kIcmpHeader, key)) {
        r.outcome = Outcome::Error;
        r.status = StatusOfIcmpError(type, icmp[1]);
    } else {
        return r;
    }
    r.from = from;
    return r;
}

Received ParseRawPacket(const std::uint8_t* packet, std::size_t size, const EchoKey& key)
{
    const std::size_t ihl = ipHeaderLength(packet, size);
    if (!ihl || packet[9] != 1)
        return {};
    // The sender is at byte 12 of the outer header, which for an error is the reporting router.
    Received r = JudgeIcmp(packet + ihl, size - ihl, readAddress(packet + 12), key);
    if (r.outcome != Outcome::Unrelated) {
        r.ttl = packet[8];
        r.tos = packet[1];
    }
    return r;
}

Received ParseDatagram(const std::uint8_t* icmp, std::size_t size, IPAddr from, const EchoKey& key)
{
    // TTL and TOS stay 0 here; EchoSocket::readOne fills them from the control messages.
    return JudgeIcmp(icmp, size, from, key);
}

} // namespace nkicmp
