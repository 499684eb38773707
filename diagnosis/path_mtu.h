#pragma once
// How large a packet the way to a host carries, from echoes with don't-fragment set: first one of
// the adapter's MTU; when that does not pass, a bisection between a size known to pass and the
// smallest that did not, with a bounded number of echoes. A path that drops big packets without
// the ICMP error that would tell the sender (a "black hole") is what makes pages hang after the
// handshake; a path whose routers report "too big" works: the sender learns its MTU.

#include <functional>
#include <optional>
#include <string>

namespace diagnosis {

// IPv4 and ICMP headers of an echo: a payload of MTU - 28 fills a packet of the MTU.
constexpr int EchoHeaderBytes = 28;
// The echoes the search may add after the first one at the MTU, resends included.
constexpr int MaxSearchEchoes = 8;
// Nearly every path carries this much (the least an IPv6 path may have): the bisection's first
// guess, which narrows the rest to a few bytes when it passes.
constexpr int CommonPathBytes = 1280;
// Ethernet's size: the guess before that one when the adapter's MTU is larger (jumbo frames).
constexpr int EthernetBytes = 1500;

// What became of one echo that went out.
struct EchoSeen {
    enum Fate { Passed, Lost, TooBig } fate = Lost;
    int pathMtu = 0; // with TooBig: the path MTU that the report named, 0 when unknown
};

struct PathSize {
    int mtu = 0;     // the adapter's, in bytes; 0 when the search did not run
    int largest = 0; // the largest packet seen to pass; the MTU when it passes; 0 when none did
    int echoes = 0;  // echoes sent
    int failed = 0;  // the smallest size seen not to pass; 0 when none. largest + 1: converged
    bool silent = false; // `failed` was lost twice, never reported too big: dropped unannounced
};

// `send(bytes)`: one echo of that size; none when it could not go out or said nothing of its size
// (no time left, no engine, an error), which ends the search with what it found. A lost size is
// sent once more before it counts. `smallest` is a size that has passed.
PathSize SearchPathSize(int mtu, int smallest, const std::function<std::optional<EchoSeen>(int bytes)>& send);

// "1,412": the thousands separated as the report writes them, whatever the locale.
std::string Thousands(int value);

} // namespace diagnosis
