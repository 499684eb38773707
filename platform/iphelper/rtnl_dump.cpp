/*
 * Asks the kernel for its network tables over rtnetlink and returns the raw reply bytes for
 * parsing. DumpRtnl repeats DumpOnce until a dump ends without the interrupted mark, while
 * QueryRtnlRoute asks for a single route and takes one datagram. Both open a socket per request,
 * receive through ReceiveFromKernel, let ScanRtnlDump judge the reply and turn errno values into
 * result codes with CodeOf. The receive buffers are per thread, so concurrent calls do not share
 * them.
 */
#include "platform/iphelper/rtnl_dump.h"

#include "platform/core/unique_fd.h"
#include "platform/iphelper/rtnl_parse.h"

#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

// A table that changes during a dump makes it inconsistent and the dump starts over; the bound
// keeps a busy system from holding the caller forever.
constexpr int MaxAttempts = 8;
// Far beyond any real table (a thousand links dump to a megabyte), and a bound on the time spent
// on one dump, whatever arrives.
constexpr std::size_t MaxDumpBytes = 64u << 20;
// Counts for one attempt, not for DumpRtnl as a whole. A receive already waiting at the deadline
// can add its own time-out of five seconds.
constexpr auto MaxDumpTime = std::chrono::seconds(10);

class NetlinkSocket {
public:
    // Callers test fd() and read errno right after construction, so the failure path must not make
    // calls that could overwrite it.
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        if (!fd_.valid())
            return;
        // The kernel always answers a dump; the bound only guards against the unforeseen.
        timeval limit{5, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

// Takes errno values as well as the error numbers found in kernel replies. A time-out (EAGAIN)
// ends in the default.
DWORD CodeOf(int error)
{
    switch (error) {
    case EPERM:
    case EACCES: return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOBUFS: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_NOT_SUPPORTED;
    }
}

// The request: a family header of the table's kind, links without their statistics.
struct Request {
    nlmsghdr header;
    union {
        ifinfomsg link;
        ifaddrmsg address;
        rtmsg route;
        ndmsg neighbour;
    };
    // ifinfomsg is the largest union member at 16 bytes, so the attribute lies directly behind it,
    // where the kernel looks for it. A larger member would open a gap in the link request.
    rtattr maskAttribute;
    std::uint32_t mask;
};

Request MakeRequest(RtnlTable table, int family)
{
    // Zeroed because the header fields not set below are sent too.
    Request request{};
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    switch (table) {
    case RtnlTable::Links:
        request.header.nlmsg_type = RTM_GETLINK;
        // The family argument has no effect on links, which belong to no address family.
        request.link.ifi_family = AF_UNSPEC;
        request.maskAttribute.rta_type = IFLA_EXT_MASK;
        request.maskAttribute.rta_len = RTA_LENGTH(sizeof request.mask);
        request.mask = RTEXT_FILTER_SKIP_STATS;
        // 16 bytes of message header, 16 of ifinfomsg and 8 for the attribute with its mask: 40 in
        // all.
        request.header.nlmsg_len = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(ifinfomsg)) + RTA_SPACE(sizeof request.mask));
        break;
    case RtnlTable::Addresses:
        request.header.nlmsg_type = RTM_GETADDR;
        request.address.ifa_family = static_cast<unsigned char>(family);
        // The length ends behind the family header (16 + 8 = 24 bytes), and since send goes by it,
        // the unused attribute stays out of the message.
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
        break;
    case RtnlTable::Routes:
        request.header.nlmsg_type = RTM_GETROUTE;
        request.route.rtm_family = static_cast<unsigned char>(family);
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        break;
    case RtnlTable::Neighbours:
        request.header.nlmsg_type = RTM_GETNEIGH;
        request.neighbour.ndm_family = static_cast<unsigned char>(family);
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
        break;
    }
    return request;
}

// One datagram from the kernel itself: another process of the machine may send to our port too,
// and what it sends is skipped. -1 with errno on failure or time-out.
ssize_t ReceiveFromKernel(int fd, char* buffer, std::size_t size, std::chrono::steady_clock::time_point until)
{
    // The clock is checked every round, so a stream of signals or foreign datagrams cannot keep
    // the loop going past the deadline.
    while (std::chrono::steady_clock::now() < until) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0 && errno == EINTR)
            continue;
        // Port 0 is the kernel's own netlink address; anything else came from another socket and
        // is dropped by looping again.
        if (got < 0 || (fromLength >= sizeof from && from.nl_family == AF_NETLINK && from.nl_pid == 0))
            return got;
    }
    // Callers pass errno to CodeOf, so running out of time reports the same value as a receive
    // time-out.
    errno = EAGAIN;
    return -1;
}

DWORD DumpOnce(RtnlTable table, int family, std::string& bytes, bool& interrupted)
{
    NetlinkSocket socket;
    if (socket.fd() < 0)
        return CodeOf(errno);
    Request request = MakeRequest(table, family);
    if (::send(socket.fd(), &request, request.header.nlmsg_len, 0) < 0)
        return CodeOf(errno);
    // A repeated attempt gets the same string, and what the interrupted one left must not stay in
    // front of the new dump.
    bytes.clear();
    // Static storage keeps 64 KiB off the stack.
    static thread_local char chunk[64 * 1024];
    const auto until = std::chrono::steady_clock::now() + MaxDumpTime;
    for (;;) {
        const ssize_t got = ReceiveFromKernel(socket.fd(), chunk, sizeof chunk, until);
        // A return of 0 sets no errno, so it gets a fixed code.
        if (got <= 0)
            return got < 0 ? CodeOf(errno) : ERROR_NOT_SUPPORTED;
        // Checked before appending, so the string never grows beyond the limit.
        if (bytes.size() + static_cast<std::size_t>(got) > MaxDumpBytes)
            return ERROR_NOT_ENOUGH_MEMORY;
        RtnlDumpState state = ScanRtnlDump(std::string_view(chunk, static_cast<std::size_t>(got)));
        bytes.append(chunk, static_cast<std::size_t>(got));
        // One marked datagram spoils the whole dump, so the mark stays set through the later ones.
        interrupted = interrupted || state.interrupted;
        if (state.error != 0)
            return CodeOf(state.error);
        if (state.done)
            return NO_ERROR;
    }
}

struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    rtattr destinationAttribute;
    std::uint32_t destination;
};

} // namespace

DWORD DumpRtnl(RtnlTable table, std::string& bytes, int family)
{
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        bool interrupted = false;
        // Only interruption is retried. An error ends the call at once, and bytes may then hold
        // part of a dump.
        if (DWORD r = DumpOnce(table, family, bytes, interrupted); r != NO_ERROR)
            return r;
        if (!interrupted)
            return NO_ERROR;
    }
    return ERROR_NOT_SUPPORTED;
}

// Puts the destination into the request unchanged, so it must already be in network byte order.
// Without NLM_F_DUMP the kernel looks up the route it would use for that address instead of
// listing the table.
DWORD QueryRtnlRoute(std::uint32_t destination, std::string& bytes)
{
    NetlinkSocket socket;
    if (socket.fd() < 0)
        return CodeOf(errno);
    RouteRequest request{};
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    // 16 bytes of message header, 12 of rtmsg and 8 for the destination attribute: 36 in all.
    request.header.nlmsg_len = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(rtmsg)) + RTA_SPACE(sizeof destination));
    request.route.rtm_family = AF_INET;
    // All 32 bits count: the question is about one host, not a network.
    request.route.rtm_dst_len = 32;
    request.destinationAttribute.rta_type = RTA_DST;
    request.destinationAttribute.rta_len = RTA_LENGTH(sizeof destination);
    request.destination = destination;
    if (::send(socket.fd(), &request, request.header.nlmsg_len, 0) < 0)
        return CodeOf(errno);
    static thread_local char reply[16 * 1024];
    const ssize_t got =
        ReceiveFromKernel(socket.fd(), reply, sizeof reply, std::chrono::steady_clock::now() + MaxDumpTime);
    if (got <= 0)
        return got < 0 ? CodeOf(errno) : ERROR_NOT_SUPPORTED;
    bytes.assign(reply, static_cast<std::size_t>(got));
    // No route, a blackhole or an unreachable one: the kernel answers with an error.
    const RtnlDumpState state = ScanRtnlDump(bytes);
    // Lack of permission or memory says nothing about the route and keeps its own code. Other
    // errors, such as ENETUNREACH, become ERROR_NOT_FOUND, with the kernel's error message left in
    // bytes.
    if (state.error == EPERM || state.error == EACCES || state.error == ENOMEM || state.error == ENOBUFS)
        return CodeOf(state.error);
    return state.error != 0 ? ERROR_NOT_FOUND : NO_ERROR;
}

} // namespace platform
