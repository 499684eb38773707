#pragma once
// How large a packet the way to a host carries, from echoes with don't-fragment set: first one of
// the adapter's MTU; when that is lost, a bisection between a size known to pass and the MTU,
// with a bounded number of echoes. A path that drops big packets without the ICMP error that
// would tell the sender (a "black hole") is what makes pages hang after the handshake.

#include <functional>
#include <optional>
#include <string>

namespace diagnosis {

// IPv4 and ICMP headers of an echo: a payload of MTU - 28 fills a packet of the MTU.
constexpr int EchoHeaderBytes = 28;
// The echoes the bisection may add after the first one at the MTU.
constexpr int MaxSearchEchoes = 8;
// Nearly every path carries this much (the least an IPv6 path may have): the bisection's first
// guess, which narrows the rest to a few bytes when it passes.
constexpr int CommonPathBytes = 1280;

struct PathSize {
    int mtu = 0;     // the adapter's, in bytes; 0 when the search did not run
    int largest = 0; // the largest packet seen to pass; the MTU when it passes; 0 when none did
    int echoes = 0;  // echoes sent
};

// `passes(bytes)`: one echo of that size; none when it could not be sent (no time left, no
// engine), which ends the search with what it found. `smallest` is a size that has passed.
PathSize SearchPathSize(int mtu, int smallest, const std::function<std::optional<bool>(int bytes)>& passes);

// "1,412": the thousands separated as the report writes them, whatever the locale.
std::string Thousands(int value);

} // namespace diagnosis
