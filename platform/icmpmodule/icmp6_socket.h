#pragma once
// One ICMPv6 handle of the module, the IPv6 counterpart of EchoSocket: an ICMPv6 datagram socket
// where net.ipv4.ping_group_range allows it (the same setting governs both families), a raw one
// otherwise, with its own identifier and sequence counter.

#include "platform/core/unique_fd.h"
#include "platform/icmpmodule/echo_wait.h"
#include "platform/icmpmodule/icmp6_packet.h"

#include <memory>

namespace nkicmp {

struct Echo6Request {
    sockaddr_in6 destination;
    const sockaddr_in6* source; // null: the kernel chooses
    const void* data;
    std::size_t size;
    std::uint8_t hopLimit;
    std::uint8_t trafficClass;
    bool dontFragment;
    DWORD timeoutMs;
};

struct Echo6Result {
    bool replied = false;
    Received6 received;             // valid when an answer (reply or error) came
    std::vector<std::uint8_t> data; // echoed data of a reply
    DWORD status = 0;
    DWORD roundTripMs = 0;
};

class Echo6Socket {
public:
    // Null with errno set when neither kind of socket can be opened.
    static std::unique_ptr<Echo6Socket> open();
    ~Echo6Socket();
    Echo6Socket(const Echo6Socket&) = delete;
    Echo6Socket& operator=(const Echo6Socket&) = delete;

    Echo6Result echo(const Echo6Request& request);
    bool datagram() const { return datagram_; }

private:
    Echo6Socket(platform::UniqueFd fd, bool datagram, bool lent, std::uint16_t id);
    bool bindSource(const sockaddr_in6* source, Echo6Result& result);
    bool applyOptions(const Echo6Request& request, Echo6Result& result);
    bool send(const Echo6Request& request, Echo6Result& result);
    void drain();
    Read readOne(Echo6Result& result);
    Read readError(Echo6Result& result);
    DWORD localMtu(msghdr& sent);
    void finish(Echo6Result& result, const Received6& received);

    platform::UniqueFd fd_;
    bool datagram_;
    bool lent_;
    std::uint16_t id_;
    std::uint16_t seq_ = 0;
    std::vector<std::uint8_t> packet_; // the request in flight; a reply must echo its data
    Echo6Key key_{};
    EchoClock::time_point sentAt_;
    std::vector<std::uint8_t> buffer_;
    bool bound_ = false;      // a datagram socket bound to boundTo_
    sockaddr_in6 boundTo_{};
    bool applied_ = false;
    int appliedOptions_[4] = {}; // hop limit, traffic class, don't fragment, path-MTU mode
};

// The IP status for a local send failure (errno) of an IPv6 echo.
DWORD StatusOfErrno6(int error);

// Whether an address needs a scope id (interface) to be reached: link-local unicast, and
// interface- or link-local multicast.
bool NeedsScope(const in6_addr& address);

} // namespace nkicmp
