#pragma once
// Non-blocking TCP handshakes that send no data: started at once, watched with poll, and closed
// with a reset so that nothing lingers. A SYN-ACK or a reset both prove that a host answers.

#include "platform/core/unique_fd.h"
#include "platform/core/win_types.h"
#include "platform/probes/network_probes.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace platform {

enum class Handshake { Pending, Connected, Reset, Failed };

// One handshake under way (Pending), or its immediate end (Failed: no route, unreachable, no socket).
struct TcpHandshake {
    UniqueFd fd;
    Handshake state = Handshake::Failed;
    std::chrono::steady_clock::time_point startedAt;

    TcpHandshake() = default;
    TcpHandshake(TcpHandshake&&) = default;
    TcpHandshake& operator=(TcpHandshake&&) = default;
    ~TcpHandshake(); // an unfinished one too is closed with a reset

    static TcpHandshake start(IPAddr address, std::uint16_t port);
    // After poll reported the socket writable or in error: how the handshake ended.
    Handshake finish();
};

// Milliseconds from `from` until now, never negative.
int MillisecondsSince(std::chrono::steady_clock::time_point from);
// Milliseconds left until `deadline`, 0 when it passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline);

// Handshakes to all the ports at once, bounded by timeoutMs: the first to connect or be reset
// answers; unreachable, no route or nothing by the deadline is silence.
Knock KnockPorts(IPAddr address, const std::vector<std::uint16_t>& ports, int timeoutMs);

} // namespace platform
