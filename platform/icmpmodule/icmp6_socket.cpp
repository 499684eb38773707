#include "platform/icmpmodule/icmp6_socket.h"

#include "platform/core/raw_capability.h"
#include "platform/icmpmodule/icmp_open.h"
#include "platform/icmpmodule/socket_messages.h"

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <netinet/icmp6.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nkicmp {

namespace {

constexpr std::size_t kMaxPacket = 65536 + 512;

// A raw ICMPv6 socket sees every ICMPv6 message of the host: neighbour discovery, router
// advertisements, on loopback our own requests. The kernel keeps only replies and errors.
void filterRawSocket(int fd)
{
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB})
        ICMP6_FILTER_SETPASS(type, &filter);
    setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
}

} // namespace

DWORD StatusOfErrno6(int error)
{
    using namespace platform;
    switch (error) {
    case EMSGSIZE: return IP_PACKET_TOO_BIG;
    case ENETUNREACH: case EHOSTUNREACH: return IP_DEST_NO_ROUTE; // no route, or an "unreachable" one
    case EACCES: case EPERM: return IP_DEST_PROHIBITED;
    case EINVAL: case EADDRNOTAVAIL: return IP_BAD_OPTION; // a source that is not ours, as a raw send says
    case ENOBUFS: case ENOMEM: return IP_NO_RESOURCES;
    default: return IP_GENERAL_FAILURE;
    }
}

bool NeedsScope(const in6_addr& address)
{
    return IN6_IS_ADDR_LINKLOCAL(&address) || IN6_IS_ADDR_MC_LINKLOCAL(&address) ||
           IN6_IS_ADDR_MC_NODELOCAL(&address);
}

std::unique_ptr<Echo6Socket> Echo6Socket::open()
{
    platform::LowerRawCapability();
    std::uint16_t id = 0;
    if (platform::UniqueFd fd = OpenIcmpDatagram(AF_INET6, id); fd.valid()) {
        // A datagram socket learns of ICMPv6 errors about its requests only from its error queue.
        SetIntOption(fd.get(), IPPROTO_IPV6, IPV6_RECVERR, 1);
        return std::unique_ptr<Echo6Socket>(new Echo6Socket(std::move(fd), true, false, id));
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        return nullptr;
    bool lent = false;
    platform::UniqueFd fd = OpenIcmpRaw(AF_INET6, lent);
    if (!fd.valid())
        return nullptr;
    filterRawSocket(fd.get());
    id = NextRawId();
    FilterRawByIdentifier(fd.get(), AF_INET6, id);
    return std::unique_ptr<Echo6Socket>(new Echo6Socket(std::move(fd), false, lent, id));
}

Echo6Socket::Echo6Socket(platform::UniqueFd fd, bool datagram, bool lent, std::uint16_t id)
    : fd_(std::move(fd)), datagram_(datagram), lent_(lent), id_(id), buffer_(kMaxPacket)
{
}

Echo6Socket::~Echo6Socket()
{
    if (lent_)
        GiveBackIcmpRaw(AF_INET6, std::move(fd_));
}

namespace {

bool sameSource(const sockaddr_in6& a, const sockaddr_in6& b)
{
    return IN6_ARE_ADDR_EQUAL(&a.sin6_addr, &b.sin6_addr) && a.sin6_scope_id == b.sin6_scope_id;
}

} // namespace

// A datagram socket ignores a source asked for with each send: it takes the address it is bound
// to. Another source, or none after one, takes a socket of its own (and a new identifier).
bool Echo6Socket::bindSource(const sockaddr_in6* source, Echo6Result& result)
{
    if (!datagram_ || (source ? bound_ && sameSource(*source, boundTo_) : !bound_))
        return true;
    sockaddr_in6 local{};
    if (source) {
        local.sin6_addr = source->sin6_addr;
        local.sin6_scope_id = source->sin6_scope_id;
    }
    std::uint16_t id = 0;
    platform::UniqueFd fd =
        OpenIcmpDatagram(AF_INET6, id, source ? reinterpret_cast<const sockaddr*>(&local) : nullptr, sizeof local);
    if (!fd.valid()) {
        result.status = StatusOfErrno6(errno);
        return false;
    }
    SetIntOption(fd.get(), IPPROTO_IPV6, IPV6_RECVERR, 1);
    fd_ = std::move(fd);
    id_ = id;
    bound_ = source != nullptr;
    boundTo_ = local;
    applied_ = false; // options belong to the socket
    return true;
}

bool Echo6Socket::applyOptions(const Echo6Request& request, Echo6Result& result)
{
    // Either option alone refuses, with EMSGSIZE, a request longer than the route's MTU (seen on
    // loopback with a small MTU); "do" rather than "probe" also holds to an MTU that a router
    // reported earlier, as IPv4's don't-fragment echoes do.
    const int wanted[4] = {request.hopLimit, request.trafficClass, request.dontFragment ? 1 : 0,
                           request.dontFragment ? IPV6_PMTUDISC_DO : IPV6_PMTUDISC_WANT};
    if (applied_ && std::equal(wanted, wanted + 4, appliedOptions_))
        return true;
    applied_ = false;
    const int fd = fd_.get();
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &wanted[0], sizeof(int)) != 0 ||
        setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &wanted[0], sizeof(int)) != 0 ||
        setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &wanted[1], sizeof(int)) != 0 ||
        setsockopt(fd, IPPROTO_IPV6, IPV6_DONTFRAG, &wanted[2], sizeof(int)) != 0 ||
        setsockopt(fd, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &wanted[3], sizeof(int)) != 0) {
        result.status = platform::IP_BAD_OPTION;
        return false;
    }
    std::copy(wanted, wanted + 4, appliedOptions_);
    applied_ = true;
    return true;
}

// Reads away answers to earlier echoes that came after their time-out.
void Echo6Socket::drain() { DrainSocket(fd_.get(), buffer_, datagram_); }

// The MTU that refused the send just tried, which the kernel queues with its EMSGSIZE where error
// reports are on. A raw socket has them off (its queue would fill with every ICMPv6 error it
// also reads as a message), so it asks again with them on: the same send fails the same way.
DWORD Echo6Socket::localMtu(msghdr& sent)
{
    if (!datagram_) {
        SetIntOption(fd_.get(), IPPROTO_IPV6, IPV6_RECVERR, 1);
        sendmsg(fd_.get(), &sent, 0);
    }
    Control control;
    msghdr msg;
    const ssize_t n = ReceiveOne(fd_.get(), buffer_, nullptr, 0, control, MSG_ERRQUEUE, msg);
    const sock_extended_err* ee = n < 0 ? nullptr : ExtendedError(msg, IPPROTO_IPV6, IPV6_RECVERR);
    if (!datagram_) {
        SetIntOption(fd_.get(), IPPROTO_IPV6, IPV6_RECVERR, 0);
        DrainSocket(fd_.get(), buffer_, true);
    }
    return ee && ee->ee_origin == SO_EE_ORIGIN_LOCAL && ee->ee_errno == EMSGSIZE ? ee->ee_info : 0;
}

bool Echo6Socket::send(const Echo6Request& request, Echo6Result& result)
{
    seq_ = std::uint16_t(seq_ + 1);
    packet_ = BuildEcho6Request(id_, seq_, request.data, request.size);
    key_ = Echo6Key{id_, seq_, request.destination, packet_.data() + kIcmpHeader, request.size};
    sockaddr_in6 to = request.destination;
    to.sin6_family = AF_INET6;
    to.sin6_port = 0; // a datagram socket would take a port for the identifier
    iovec iov{packet_.data(), packet_.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    Control control;
    if (request.source && !datagram_) // for this echo only: a raw socket stays unbound for the next
        SetIpv6Source(msg, control, *request.source);
    sentAt_ = EchoClock::now();
    ssize_t sent;
    do {
        sent = sendmsg(fd_.get(), &msg, 0);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        const int error = errno;
        result.status = StatusOfErrno6(error);
        if (error == EMSGSIZE)
            result.received.mtu = localMtu(msg);
        return false;
    }
    return true;
}

void Echo6Socket::finish(Echo6Result& result, const Received6& received)
{
    result.roundTripMs = ElapsedMs(sentAt_);
    result.received = received;
    result.status = received.status;
    result.replied = received.outcome == Outcome::Reply;
    if (result.replied)
        result.data.assign(key_.data, key_.data + key_.size); // the same bytes, checked
}

Read Echo6Socket::readOne(Echo6Result& result)
{
    sockaddr_in6 from{};
    Control control;
    msghdr msg;
    const ssize_t n = ReceiveOne(fd_.get(), buffer_, &from, sizeof from, control, 0, msg);
    if (n < 0)
        return errno == EINTR ? Read::Other : Read::Empty;
    // A message longer than the buffer is cut (MSG_TRUNC): its length no longer tells what came.
    if ((msg.msg_flags & MSG_TRUNC) || msg.msg_namelen < sizeof from || from.sin6_family != AF_INET6)
        return Read::Other;
    Received6 r = JudgeIcmp6(buffer_.data(), std::size_t(n), from, key_);
    if (r.outcome == Outcome::Unrelated)
        return Read::Other;
    finish(result, r);
    return Read::Ours;
}

// An ICMPv6 error queued on a datagram socket: about our request, another, or none left.
Read Echo6Socket::readError(Echo6Result& result)
{
    Control control;
    msghdr msg;
    const ssize_t n = ReceiveOne(fd_.get(), buffer_, nullptr, 0, control, MSG_ERRQUEUE, msg);
    if (n < 0)
        return Read::Empty;
    // The queue returns our own request's ICMPv6 header: its sequence says which echo.
    const sock_extended_err* ee = ExtendedError(msg, IPPROTO_IPV6, IPV6_RECVERR);
    if (n < ssize_t(kIcmpHeader) || (buffer_[6] << 8 | buffer_[7]) != seq_ || !ee)
        return Read::Other;
    // The kernel passes a packet-too-big's MTU on as it came.
    if (ee->ee_origin == SO_EE_ORIGIN_ICMP6 && ee->ee_type == ICMP6_PACKET_TOO_BIG &&
        !PlausibleMtu(ee->ee_info, key_.size))
        return Read::Other;
    Received6 r;
    r.outcome = Outcome::Error;
    if (ee->ee_origin == SO_EE_ORIGIN_ICMP6) {
        r.status = StatusOfIcmp6Error(ee->ee_type, ee->ee_code);
        r.mtu = ee->ee_type == ICMP6_PACKET_TOO_BIG ? ee->ee_info : 0;
    } else {
        r.status = StatusOfErrno6(int(ee->ee_errno));
        r.mtu = ee->ee_errno == EMSGSIZE ? ee->ee_info : 0;
    }
    const auto* offender = reinterpret_cast<const sockaddr_in6*>(SO_EE_OFFENDER(ee));
    if (offender->sin6_family == AF_INET6)
        r.from = *offender;
    finish(result, r);
    return Read::Ours;
}

Echo6Result Echo6Socket::echo(const Echo6Request& request)
{
    Echo6Result result;
    if (NeedsScope(request.destination.sin6_addr) && request.destination.sin6_scope_id == 0) {
        result.status = platform::IP_DEST_SCOPE_MISMATCH; // the kernel could only guess the link
        return result;
    }
    if (!bindSource(request.source, result))
        return result;
    drain();
    if (!applyOptions(request, result) || !send(request, result))
        return result;
    const auto deadline = sentAt_ + std::chrono::milliseconds(request.timeoutMs);
    const std::function<Read()> readError = [&] { return this->readError(result); };
    if (WaitForOurs(fd_.get(), deadline, datagram_ ? readError : nullptr, [&] { return readOne(result); }))
        return result;
    result.status = platform::IP_REQ_TIMED_OUT;
    return result;
}

} // namespace nkicmp
