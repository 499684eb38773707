#pragma once
// A program without root that was given CAP_NET_RAW (setcap cap_net_raw+ep) needs it only for raw
// ICMP sockets, and only where ICMP datagram sockets are not allowed. It opens a few raw sockets
// first thing in main, then gives the capability up for good: out of the permitted set, and with
// no_new_privs, so that no code run later in the process can raise it again, nor exec a program
// that grants it. The ICMP module takes the sockets and lends each to one handle at a time.

#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <vector>

namespace platform {

// Eight ping workers at once, each ending while the next of its row starts, with room to spare.
inline constexpr std::size_t kRawSocketsAtStart = 16;

// Opens the raw sockets of both families (none of a family where its ICMP datagram socket can be
// had, or without the capability) and then drops CAP_NET_RAW from every set and sets no_new_privs. Root keeps its
// capabilities: it needs others for Release and Renew, and root can regain any of them anyway.
// Call before any other thread exists: each thread has its own sets and copies its creator's.
void OpenRawSocketsThenDropCapability();

// The sockets opened at start, handed to the caller, which closes them; empty after the first call.
std::vector<int> TakeRawSocketsOpenedAtStart();
// The same for the raw ICMPv6 sockets, opened alike (up to kRawSocketsAtStart of them, none where
// ICMPv6 datagram sockets can be had).
std::vector<int> TakeRaw6SocketsOpenedAtStart();

// The ICMP protocol of an address family (AF_INET, AF_INET6).
inline int IcmpProtocolOf(int family) { return family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP); }

// A kernel filter that passes nothing: an idle raw socket's queue would otherwise fill with
// every ICMP packet of the host.
inline void SilenceRawSocket(int fd)
{
    sock_filter nothing[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
    sock_fprog program{1, nothing};
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

} // namespace platform
