#include "platform/icmpmodule/icmp_socket.h"

#include "platform/core/raw_capability.h"
#include "platform/icmpmodule/icmp_open.h"
#include "platform/icmpmodule/socket_messages.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nkicmp {

namespace {

using Clock = EchoClock;
constexpr std::size_t kMaxPacket = 65536 + 512;

// Raw sockets see every ICMP packet of the host (on loopback our own requests too): the kernel
// filter keeps only replies and the errors that can quote a request.
void filterRawSocket(int fd)
{
    icmp_filter filter{};
    filter.data = ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_SOURCE_QUENCH) |
                    (1U << ICMP_REDIRECT) | (1U << ICMP_TIME_EXCEEDED) | (1U << ICMP_PARAMETERPROB));
    setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

} // namespace

DWORD StatusOfErrno(int error)
{
    using namespace platform;
    switch (error) {
    case EMSGSIZE: return IP_PACKET_TOO_BIG;
    case ENETUNREACH: return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH: return IP_DEST_HOST_UNREACHABLE;
    case EINVAL: return IP_BAD_OPTION;
    case EACCES: case EPERM: return IP_BAD_DESTINATION;
    case ENOBUFS: case ENOMEM: return IP_NO_RESOURCES;
    default: return IP_GENERAL_FAILURE;
    }
}

std::unique_ptr<EchoSocket> EchoSocket::open()
{
    // Whatever the program did at its start, this thread holds the capability only while it
    // opens a raw socket below.
    platform::LowerRawCapability();
    // Datagram sockets need no privilege, so they come first even where the capability is held.
    std::uint16_t id = 0;
    if (platform::UniqueFd fd = OpenIcmpDatagram(AF_INET, id); fd.valid()) {
        SetIntOption(fd.get(), SOL_IP, IP_RECVERR, 1);
        SetIntOption(fd.get(), SOL_IP, IP_RECVTTL, 1);
        SetIntOption(fd.get(), SOL_IP, IP_RECVTOS, 1);
        return std::unique_ptr<EchoSocket>(new EchoSocket(std::move(fd), true, false, id));
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        return nullptr; // a raw socket would fail the same way, and mask the reason as EPERM
    bool lent = false;
    platform::UniqueFd fd = OpenIcmpRaw(AF_INET, lent);
    if (!fd.valid())
        return nullptr;
    filterRawSocket(fd.get());
    id = NextRawId();
    FilterRawByIdentifier(fd.get(), AF_INET, id);
    return std::unique_ptr<EchoSocket>(new EchoSocket(std::move(fd), false, lent, id));
}

EchoSocket::EchoSocket(platform::UniqueFd fd, bool datagram, bool lent, std::uint16_t id)
    : fd_(std::move(fd)), datagram_(datagram), lent_(lent), key_{id, 0, 0}, buffer_(kMaxPacket)
{
}

EchoSocket::~EchoSocket()
{
    if (lent_)
        GiveBackIcmpRaw(AF_INET, std::move(fd_));
}

bool EchoSocket::applyOptions(const EchoRequest& request, EchoResult& result)
{
    // Linux refuses a TTL of 0; every other byte value goes out as given.
    const int ttl = request.ttl;
    const int pmtu = request.dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    const int tos = request.tos;
    const int wanted[3] = {ttl, pmtu, tos};
    if (applied_ && std::equal(wanted, wanted + 3, appliedOptions_))
        return true; // most echoes repeat the options of the one before
    applied_ = false;
    if (setsockopt(fd_.get(), SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(fd_.get(), SOL_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu) != 0 ||
        setsockopt(fd_.get(), SOL_IP, IP_TOS, &tos, sizeof tos) != 0) {
        result.status = platform::IP_BAD_OPTION;
        return false;
    }
    std::copy(wanted, wanted + 3, appliedOptions_);
    applied_ = true;
    return true;
}

// Reads away answers to earlier echoes that came after their time-out.
void EchoSocket::drain() { DrainSocket(fd_.get(), buffer_, datagram_); }

bool EchoSocket::send(const EchoRequest& request, EchoResult& result)
{
    key_.seq = std::uint16_t(key_.seq + 1);
    key_.destination = request.destination;
    const auto packet = BuildEchoRequest(key_.id, key_.seq, request.data, request.size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = request.destination;
    sentAt_ = Clock::now();
    ssize_t sent;
    do {
        sent = sendto(fd_.get(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        result.status = StatusOfErrno(errno);
        return false;
    }
    return true;
}

void EchoSocket::finish(EchoResult& result, const Received& received, DWORD status)
{
    result.roundTripMs = ElapsedMs(sentAt_);
    result.received = received;
    result.status = status;
    result.replied = received.outcome == Outcome::Reply;
    if (result.replied)
        result.data.assign(received.data, received.data + received.dataSize);
    result.received.data = nullptr;
}

// One pending packet: ours, someone else's, or none left.
Read EchoSocket::readOne(EchoResult& result)
{
    sockaddr_in from{};
    Control control;
    msghdr msg;
    const ssize_t n = ReceiveOne(fd_.get(), buffer_, &from, sizeof from, control, 0, msg);
    if (n < 0)
        return errno == EINTR ? Read::Other : Read::Empty;
    const std::size_t size = std::size_t(n);
    Received r = datagram_ ? ParseDatagram(buffer_.data(), size, from.sin_addr.s_addr, key_)
                           : ParseRawPacket(buffer_.data(), size, key_);
    if (r.outcome == Outcome::Unrelated)
        return Read::Other;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); datagram_ && c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL)
            r.ttl = std::uint8_t(*reinterpret_cast<int*>(CMSG_DATA(c)));
        if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TOS)
            r.tos = *CMSG_DATA(c);
    }
    finish(result, r, r.outcome == Outcome::Reply ? platform::IP_SUCCESS : r.status);
    return Read::Ours;
}

// An ICMP error queued on a datagram socket: about our request, another, or none left.
Read EchoSocket::readError(EchoResult& result)
{
    Control control;
    msghdr msg;
    const ssize_t n = ReceiveOne(fd_.get(), buffer_, nullptr, 0, control, MSG_ERRQUEUE, msg);
    if (n < 0)
        return Read::Empty;
    // The error queue returns our own request's ICMP header: its sequence says which echo.
    if (n < ssize_t(kIcmpHeader) || (buffer_[6] << 8 | buffer_[7]) != key_.seq)
        return Read::Other;
    const sock_extended_err* ee = ExtendedError(msg, SOL_IP, IP_RECVERR);
    if (!ee)
        return Read::Other;
    Received r;
    r.outcome = Outcome::Error;
    r.status = ee->ee_origin == SO_EE_ORIGIN_ICMP ? StatusOfIcmpError(ee->ee_type, ee->ee_code)
                                                  : StatusOfErrno(int(ee->ee_errno));
    const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(ee));
    if (offender->sin_family == AF_INET)
        r.from = offender->sin_addr.s_addr;
    finish(result, r, r.status);
    return Read::Ours;
}

EchoResult EchoSocket::echo(const EchoRequest& request)
{
    EchoResult result;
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
