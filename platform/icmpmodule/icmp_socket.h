#pragma once
// One ICMP handle of the module: its own socket (an ICMP datagram socket where
// net.ipv4.ping_group_range lets this process have one, a raw socket otherwise: lent from those
// the program opened at its start where it did, opened here where the capability still allows),
// its own identifier and sequence counter, and the echo itself.

#include "platform/core/unique_fd.h"
#include "platform/icmpmodule/echo_wait.h"
#include "platform/icmpmodule/icmp_api.h"
#include "platform/icmpmodule/icmp_packet.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace nkicmp {

// What one echo asks for.
struct EchoRequest {
    IPAddr destination;
    const void* data;
    std::size_t size;
    std::uint8_t ttl;
    std::uint8_t tos;
    bool dontFragment;
    DWORD timeoutMs;
};

// What one echo gave: a reply, an ICMP error, a local failure or a time-out.
struct EchoResult {
    bool replied = false;
    Received received;               // valid when an answer (reply or error) came
    std::vector<std::uint8_t> data;  // echoed data of a reply
    DWORD status = 0;
    DWORD roundTripMs = 0;
};

class EchoSocket {
public:
    // Null with errno set when neither kind of socket can be opened.
    static std::unique_ptr<EchoSocket> open();
    ~EchoSocket();
    EchoSocket(const EchoSocket&) = delete;
    EchoSocket& operator=(const EchoSocket&) = delete;

    EchoResult echo(const EchoRequest& request);
    bool datagram() const { return datagram_; }

private:
    EchoSocket(platform::UniqueFd fd, bool datagram, bool lent, std::uint16_t id);
    bool applyOptions(const EchoRequest& request, EchoResult& result);
    bool send(const EchoRequest& request, EchoResult& result);
    void drain();
    Read readOne(EchoResult& result);
    Read readError(EchoResult& result);
    void finish(EchoResult& result, const Received& received, DWORD status);

    platform::UniqueFd fd_;
    bool datagram_;
    bool lent_; // by the pool of raw sockets opened at start, and given back at the end
    EchoKey key_;
    std::chrono::steady_clock::time_point sentAt_;
    std::vector<std::uint8_t> buffer_;
    bool applied_ = false;
    int appliedOptions_[3] = {}; // TTL, path-MTU mode, TOS last set on the socket
};

// The IP status for a local send failure (errno).
DWORD StatusOfErrno(int error);

} // namespace nkicmp
