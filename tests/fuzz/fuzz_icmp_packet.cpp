// What the ICMP module receives: raw IPv4 packets and datagram-socket payloads, replies and
// ICMP errors. The echoed data must lie inside the bytes received.
#include "platform/icmpmodule/icmp_packet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    nkicmp::EchoKey key{};
    std::memcpy(&key.id, data, 2);
    std::memcpy(&key.seq, data + 2, 2);
    key.destination = 0x0100007F;
    const std::uint8_t* packet = data + 4;
    const std::size_t length = size - 4;
    for (const auto& got : {nkicmp::ParseRawPacket(packet, length, key),
                            nkicmp::ParseDatagram(packet, length, key.destination, key)}) {
        if (got.dataSize && (got.data < packet || got.data + got.dataSize > packet + length))
            std::abort();
    }
    return 0;
}
