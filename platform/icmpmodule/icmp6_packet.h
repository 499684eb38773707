#pragma once
// ICMPv6 echo requests and what comes back, as bytes. Both socket kinds hand us the ICMPv6
// message without the IPv6 header, its checksum already checked by the kernel (a raw ICMPv6
// socket drops a message whose sum is wrong, and computes the sum of what it sends).

#include "platform/icmpmodule/icmp_packet.h"

#include <netinet/in.h>

namespace nkicmp {

constexpr std::uint8_t kEcho6Request = 128;
constexpr std::uint8_t kEcho6Reply = 129;
constexpr std::size_t kIpv6Header = 40;

struct Echo6Key {
    std::uint16_t id;  // host order
    std::uint16_t seq; // host order
    sockaddr_in6 destination;
    const std::uint8_t* data; // what the request carried, which a reply must echo exactly
    std::size_t size;
};

struct Received6 {
    Outcome outcome = Outcome::Unrelated;
    sockaddr_in6 from{};  // replying host or reporting router
    DWORD status = 0;     // IP_SUCCESS or the IP status of the error
    DWORD mtu = 0;        // of a packet-too-big message
};

// ICMPv6 header and data of an echo request, checksum left 0 for the kernel.
std::vector<std::uint8_t> BuildEcho6Request(std::uint16_t id, std::uint16_t seq, const void* data, std::size_t size);

// The IP status of an ICMPv6 error of this type and code.
DWORD StatusOfIcmp6Error(std::uint8_t type, std::uint8_t code);

constexpr std::uint32_t kMinIpv6Mtu = 1280; // every IPv6 link carries this much

// Whether a packet-too-big can be about an echo carrying `dataSize` bytes: IPv6 links carry at
// least 1280 bytes, and a link that carried what we sent did not refuse it. Anything else is forged.
bool PlausibleMtu(std::uint32_t mtu, std::size_t dataSize);

// Whether `a` is where `key` sent to: the same address, and for a link-local one the same scope.
bool SameDestination(const sockaddr_in6& a, const sockaddr_in6& destination);

// One ICMPv6 message that came from `from`. Stricter than IPv4, since the network may be anyone's
// while the module holds CAP_NET_RAW: a reply is ours only with our identifier and sequence, from
// the destination (any host for a multicast one), echoing exactly our data; an error is ours when
// the IPv6 packet it quotes is our request to our destination, and a packet-too-big only with a
// plausible MTU. Anything else is Unrelated.
Received6 JudgeIcmp6(const std::uint8_t* icmp, std::size_t size, const sockaddr_in6& from, const Echo6Key& key);

} // namespace nkicmp
