#pragma once
// Echo requests and what comes back, as bytes: building a request, and recognising the reply or
// the ICMP error that belongs to one request. No sockets here, so tests feed recorded packets.

#include "platform/core/win_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nkicmp {

using platform::DWORD;
using platform::IPAddr;

constexpr std::size_t kIcmpHeader = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;

struct EchoKey {
    std::uint16_t id;  // host order; on a datagram socket the kernel's, read back after binding
    std::uint16_t seq; // host order
    IPAddr destination;
};

enum class Outcome { Unrelated, Reply, Error };

struct Received {
    Outcome outcome = Outcome::Unrelated;
    IPAddr from = 0;   // replying host or reporting router, network order
    DWORD status = 0;  // IP_SUCCESS or the IP status of the error
    std::uint8_t ttl = 0;
    std::uint8_t tos = 0;
    const std::uint8_t* data = nullptr; // echoed data of a reply
    std::size_t dataSize = 0;
};

std::uint16_t InternetChecksum(const std::uint8_t* bytes, std::size_t size);

// ICMP header and data of an echo request, checksum filled in.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t id, std::uint16_t seq,
                                           const void* data, std::size_t size);

// The IP status of an ICMP error of this type and code.
DWORD StatusOfIcmpError(std::uint8_t type, std::uint8_t code);

// One ICMP message (no IP header) that came from `from`, judged the same way on both socket
// kinds: a message with a bad checksum is nobody's; an echo reply with our identifier and
// sequence is our reply, whoever sent it; an error is ours when it quotes our request to our
// destination. Anything else (a stale sequence, another pinger's) is Unrelated.
Received JudgeIcmp(const std::uint8_t* icmp, std::size_t size, IPAddr from, const EchoKey& key);

// A packet read from a raw socket: IP header first, then JudgeIcmp.
Received ParseRawPacket(const std::uint8_t* packet, std::size_t size, const EchoKey& key);

// An ICMP message read from a datagram socket (the kernel strips the IP header).
Received ParseDatagram(const std::uint8_t* icmp, std::size_t size, IPAddr from, const EchoKey& key);

} // namespace nkicmp
