#pragma once
// The raw sockets that the program opened at its start, before it gave CAP_NET_RAW up. Each is
// lent to one handle at a time: every raw socket receives a copy of every ICMP packet, so a socket
// of its own, filtered by its identifier, gives each handle its own replies and its own options
// (TTL, TOS, don't fragment), exactly as a socket opened for it would.

#include "platform/core/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace nkicmp {

class RawSocketPool {
public:
    // Immortal: handles closed after the static destructors give their socket back.
    static RawSocketPool& instance();
    // The same for the IPv6 raw sockets.
    static RawSocketPool& instance6();

    // Takes ownership of the descriptors.
    void adopt(const int* fds, int count);
    // Whether the program handed any socket over: then no other raw socket can be had.
    bool handedOver() const;
    // A socket, waiting at most `wait` for one to come back; none, with errno EMFILE, after that.
    platform::UniqueFd borrow(std::chrono::milliseconds wait);
    // Back to the pool, passing nothing until it is lent again.
    void giveBack(platform::UniqueFd fd);

private:
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<platform::UniqueFd> idle_;
    bool handedOver_ = false;
};

} // namespace nkicmp
