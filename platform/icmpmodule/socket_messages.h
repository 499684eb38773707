#pragma once
// Reading one message of an ICMP socket with its sender and ancillary data, and the ancillary
// data that both address families send or read.

#include <ctime> // linux/errqueue.h uses timespec without including it
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

namespace nkicmp {

// Room for the ancillary data of one message (hop limit or TTL and TOS, or an extended error
// with its offender).
struct Control {
    alignas(cmsghdr) char bytes[512];
};

// Reads one pending message without waiting (from the error queue with MSG_ERRQUEUE in `flags`)
// into `buffer`, the sender into `from` where given. `msg` describes it afterwards; -1 with errno
// when nothing is pending.
ssize_t ReceiveOne(int fd, std::vector<std::uint8_t>& buffer, void* from, socklen_t fromSize, Control& control,
                   int flags, msghdr& msg);

// Reads away what is pending, from the error queue too where asked: at most 64 messages of each
// queue, for at most a few milliseconds.
void DrainSocket(int fd, std::vector<std::uint8_t>& buffer, bool errorQueue);

// The extended error of a message read from the error queue (level SOL_IP or SOL_IPV6, type
// IP_RECVERR or IPV6_RECVERR), or null when there is none or its record is too short to hold
// the offender's address after it.
const sock_extended_err* ExtendedError(msghdr& msg, int level, int type);

// Asks, in `msg`'s ancillary data (room in `control`), for `source` as the IPv6 source address.
void SetIpv6Source(msghdr& msg, Control& control, const sockaddr_in6& source);

} // namespace nkicmp
