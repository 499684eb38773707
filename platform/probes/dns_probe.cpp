#include "platform/probes/dns_probe.h"

#include "platform/core/tick_count.h"
#include "platform/core/unique_fd.h"
#include "platform/probes/dns_message.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace platform {

namespace {

constexpr std::uint16_t DnsPort = 53;

std::uint16_t RandomId()
{
    std::uint16_t id = 0;
    if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != sizeof id)
        id = static_cast<std::uint16_t>(GetTickCount() * 2654435761u >> 16);
    return id;
}

// What an error on the connected socket says: the kernel reports ICMP port unreachable as
// ECONNREFUSED; no route or an unreachable host is as good as no answer.
std::optional<DnsStatus> StatusOfError(int error)
{
    if (error == ECONNREFUSED)
        return DnsStatus::Refused;
    if (error == EINTR || error == EAGAIN)
        return std::nullopt;
    return DnsStatus::Silent;
}

} // namespace

DnsStatus QueryDnsServer(IPAddr server, const std::string& name, int timeoutMs)
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return DnsStatus::Unknown;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(DnsPort);
    to.sin_addr.s_addr = server;
    // Connected, so that only the server's datagrams arrive and its ICMP errors reach us.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return errno == ENETUNREACH || errno == EHOSTUNREACH ? DnsStatus::Silent : DnsStatus::Unknown;
    const std::uint16_t id = RandomId();
    const std::string query = DnsQueryMessage(id, name);
    if (::send(fd.get(), query.data(), query.size(), 0) < 0)
        return StatusOfError(errno).value_or(DnsStatus::Silent);
    const DWORD start = GetTickCount();
    char reply[512];
    for (;;) {
        const int elapsed = static_cast<int>(GetTickCount() - start);
        if (elapsed >= timeoutMs)
            return DnsStatus::Silent;
        pollfd wait{fd.get(), POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs - elapsed) == 0)
            return DnsStatus::Silent;
        const ssize_t got = ::recv(fd.get(), reply, sizeof reply, 0);
        if (got < 0) {
            if (const auto status = StatusOfError(errno))
                return *status;
            continue;
        }
        // A datagram that is no reply to this query (a late one, a stranger's) is not an answer.
        if (IsDnsReplyTo(std::string_view(reply, static_cast<std::size_t>(got)), id))
            return DnsStatus::Answers;
    }
}

} // namespace platform
