#include "platform/probes/dns_probe.h"

#include "platform/core/unique_fd.h"
#include "platform/probes/dns_message.h"
#include "platform/probes/tcp_handshake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace platform {

namespace {

constexpr std::uint16_t DnsPort = 53;
constexpr int NoError = 0, NxDomain = 3;

std::uint16_t RandomId()
{
    std::uint16_t id = 0;
    if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != sizeof id)
        id = static_cast<std::uint16_t>(std::chrono::steady_clock::now().time_since_epoch().count() * 2654435761u >> 16);
    return id;
}

// A reply that resolves (an address or "no such name") answers; any other code refuses to.
DnsAnswer AnswerOf(int rcode, int rttMs)
{
    return {rcode == NoError || rcode == NxDomain ? DnsStatus::Answers : DnsStatus::Rejects, rcode, rttMs};
}

} // namespace

// The kernel reports an ICMP port unreachable on the connected UDP socket as ECONNREFUSED; but it
// sends those at a limited rate, so a port where nothing listens may also stay silent. A TCP
// handshake to the same port, started beside the query, tells that case apart: a reset means no
// server there. A UDP datagram wins over whatever TCP says, so the wait goes on to the time-out.
DnsAnswer QueryDnsServer(IPAddr server, const std::string& name, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!udp.valid())
        return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(DnsPort);
    to.sin_addr.s_addr = server;
    // Connected, so that only the server's datagrams arrive and its ICMP errors reach us.
    if (::connect(udp.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return errno == ENETUNREACH || errno == EHOSTUNREACH ? DnsAnswer{DnsStatus::Silent} : DnsAnswer{};
    const std::uint16_t id = RandomId();
    const std::string query = DnsQueryMessage(id, name);
    const auto sentAt = std::chrono::steady_clock::now();
    if (::send(udp.get(), query.data(), query.size(), 0) < 0)
        return {errno == ECONNREFUSED ? DnsStatus::Refused : DnsStatus::Silent};
    TcpHandshake tcp = TcpHandshake::start(server, DnsPort);
    bool udpOpen = true;
    bool heard = false; // a datagram from port 53, even no reply: something listens there
    char reply[512];
    while (udpOpen || tcp.state == Handshake::Pending) {
        pollfd waits[2] = {{udpOpen ? udp.get() : -1, POLLIN, 0},
                           {tcp.state == Handshake::Pending ? tcp.fd.get() : -1, POLLOUT, 0}};
        const int remaining = MillisecondsUntil(deadline);
        if (remaining == 0)
            break;
        const int ready = ::poll(waits, 2, remaining);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (waits[1].revents)
            tcp.finish();
        if (!waits[0].revents)
            continue;
        const ssize_t got = ::recv(udp.get(), reply, sizeof reply, 0);
        if (got < 0) {
            if (errno == ECONNREFUSED)
                return {DnsStatus::Refused};
            // No route or an unreachable host is as good as no answer.
            udpOpen = errno == EINTR || errno == EAGAIN;
            continue;
        }
        heard = true;
        // A datagram that is no reply to this query (a late one, a stranger's) is not an answer.
        if (const int rcode = DnsReplyCode(std::string_view(reply, static_cast<std::size_t>(got)), id); rcode >= 0)
            return AnswerOf(rcode, MillisecondsSince(sentAt));
    }
    return {tcp.state == Handshake::Reset && !heard ? DnsStatus::Refused : DnsStatus::Silent};
}

} // namespace platform
