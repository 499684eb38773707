/*
 * Answers the diagnosis's probes from the live system: netlink dumps for links, neighbours and
 * routes, an ioctl for the MTU, the ICMP module for echoes, and the sibling probes for DNS, TCP,
 * HTTP and NetworkManager. The probe class holds no state; a call gathers fresh data, so two
 * answers may describe different moments. Failures on the way come back as default values such as
 * Unknown, Failed or 0. An echo refused as too big leads on to the kernel's path MTU, read through
 * a separate socket.
 */
#include "platform/probes/network_probes.h"

#include "platform/core/last_error.h"
#include "platform/core/unique_fd.h"
#include "platform/iphelper/ip_helper.h"
#include "platform/iphelper/rtnl_dump.h"
#include "platform/iphelper/rtnl_parse.h"
#include "platform/icmpmodule/icmp_api.h"
#include "platform/modules/modules.h"
#include "platform/probes/dns_probe.h"
#include "platform/probes/http_check.h"
#include "platform/probes/network_manager_connectivity.h"
#include "platform/probes/tcp_handshake.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {

class SystemProbes final : public NetworkProbes {
public:
    LinkStatus link(const std::string& interfaceName) override
    {
        std::string bytes;
        // A failed dump and an interface missing from the dump both end as Unknown, so a caller
        // cannot tell them apart.
        if (DumpRtnl(RtnlTable::Links, bytes) != NO_ERROR)
            return LinkStatus::Unknown;
        return LinkStatusOf(ParseRtnlLinks(bytes), interfaceName);
    }
    NeighbourEntry neighbour(IPAddr address) override
    {
        std::string bytes;
        if (DumpRtnl(RtnlTable::Neighbours, bytes) != NO_ERROR)
            return {};
        return NeighbourEntryOf(ParseRtnlNeighbours(bytes), address);
    }
    // Whatever a caller passes, a query goes only to a server that this system's own resolver
    // configuration names.
    DnsAnswer dnsQuery(IPAddr server, const std::string& name, int timeoutMs) override
    {
        // The default answer's Unknown tells the caller that no query went out, as distinct from
        // Silent.
        if (!SystemNamesDnsServer(server))
            return {};
        return QueryDnsServer(server, name, timeoutMs);
    }
    NameAnswer resolve(const std::string& name, int timeoutMs) override { return ResolveWithin(name, timeoutMs); }
    Route route(IPAddr destination) override
    {
        std::string bytes;
        if (QueryRtnlRoute(destination, bytes) != NO_ERROR)
            return {};
        const std::optional<RtnlRoute> found = ParseRtnlRoute(bytes);
        char name[IF_NAMESIZE] = {};
        // The route carries only an interface index. Its name is looked up in a second step, so an
        // interface removed in between makes the route count as not found.
        if (!found || !::if_indextoname(static_cast<unsigned>(found->outputIndex), name))
            return {};
        return {true, std::string(name, ::strnlen(name, sizeof name)), found->source, found->gateway};
    }
    Knock knock(IPAddr address, const std::vector<std::uint16_t>& ports, int timeoutMs) override
    {
        return KnockPorts(address, ports, timeoutMs);
    }
    bool pingsAllowed() override { return EngineAllowsPings(); }
    int mtu(const std::string& interfaceName) override { return InterfaceMtu(interfaceName); }
    EchoAnswer echo(IPAddr address, int packetBytes, bool dontFragment, int timeoutMs) override
    {
        return EngineEcho(address, packetBytes, dontFragment, timeoutMs);
    }
    HttpAnswer httpCheck(const std::string& url, int timeoutMs) override { return CheckHttp(url, timeoutMs); }
    ConnectivityAnswer connectivity(int timeoutMs) override { return NetworkManagerConnectivity(timeoutMs); }
};

// IPv4 and ICMP headers of an echo.
constexpr int EchoHeaderBytes = 28;

} // namespace

// The ping engine's own way in: a handle of the ICMP module opens the very socket a ping would.
bool EngineAllowsPings()
{
    const HMODULE module = LoadLibraryA("icmp.dll");
    if (!module)
        return true;
    const auto create = reinterpret_cast<IcmpCreateFileProc>(GetProcAddress(module, "IcmpCreateFile"));
    const auto close = reinterpret_cast<IcmpCloseHandleProc>(GetProcAddress(module, "IcmpCloseHandle"));
    // Only a refusal counts: an engine that fails for another reason says nothing of rights.
    bool denied = false;
    if (create && close) {
        // When create fails, its error has to be read before FreeLibrary, which could replace the
        // thread's last error.
        const HANDLE handle = create();
        if (handle != INVALID_HANDLE_VALUE)
            close(handle);
        else
            denied = GetLastError() == ERROR_ACCESS_DENIED;
    }
    FreeLibrary(module);
    return !denied;
}

int InterfaceMtu(const std::string& interfaceName)
{
    ifreq request{};
    // The name must leave room for the terminator: with a 16-byte field, 15 characters pass and 16
    // are turned away. The zeroed request supplies the terminator after the copy.
    if (interfaceName.empty() || interfaceName.size() >= sizeof request.ifr_name)
        return 0;
    std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
    // The ioctl needs some socket to go through; this one is neither bound nor connected.
    const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || ::ioctl(fd.get(), SIOCGIFMTU, &request) != 0)
        return 0;
    return request.ifr_mtu;
}

// The path MTU the kernel keeps for `address` (what a "fragmentation needed" taught it): a
// connected datagram socket only looks the route up, nothing is sent.
int KernelPathMtu(IPAddr address)
{
    const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = address;
    int mtu = 0;
    socklen_t length = sizeof mtu;
    // IP_MTU can be read only from a connected socket, so connect has to come first. A failure at
    // any step gives 0, meaning not known.
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        ::getsockopt(fd.get(), IPPROTO_IP, IP_MTU, &mtu, &length) != 0)
        return 0;
    return mtu;
}

// Through the module the pass's pings take, on a handle of its own: the same socket, rights
// and reply checks.
EchoAnswer EngineEcho(IPAddr address, int packetBytes, bool dontFragment, int timeoutMs)
{
    // packetBytes includes the headers: 1500 gives a payload of 1500 - 28 = 1472, 20 gives 0 and
    // 70000 is cut to 65500. The upper limit also keeps the payload within the WORD that send
    // takes.
    const int payload = std::clamp(packetBytes - EchoHeaderBytes, 0, 65500);
    const HMODULE module = LoadLibraryA("icmp.dll");
    if (!module)
        return {};
    const auto create = reinterpret_cast<IcmpCreateFileProc>(GetProcAddress(module, "IcmpCreateFile"));
    const auto close = reinterpret_cast<IcmpCloseHandleProc>(GetProcAddress(module, "IcmpCloseHandle"));
    const auto send = reinterpret_cast<IcmpSendEchoProc>(GetProcAddress(module, "IcmpSendEcho"));
    EchoAnswer answer;
    // No handle is opened unless all three functions were found, so an open handle can also be
    // used and closed. Otherwise the outcome stays Failed.
    const HANDLE handle = create && close && send ? create() : INVALID_HANDLE_VALUE;
    if (handle != INVALID_HANDLE_VALUE) {
        std::vector<char> request(std::size_t(payload), 'n');
        // Room for the reply structure, the echoed payload and 64 bytes to spare; the size grows
        // with the payload.
        std::vector<unsigned char> reply(std::size_t(payload) + sizeof(ICMP_ECHO_REPLY) + 64, 0);
        IP_OPTION_INFORMATION options{};
        options.Ttl = 64;
        options.Flags = dontFragment ? IP_FLAG_DF : 0;
        const bool replied = send(handle, address, request.data(), WORD(payload), &options, reply.data(),
                                  DWORD(reply.size()), DWORD(std::max(timeoutMs, 1))) != 0;
        // Copied out because a byte buffer need not be aligned for the structure. The buffer is
        // zeroed and larger than the structure, so the copy stays in bounds even without a reply.
        ICMP_ECHO_REPLY first{};
        std::memcpy(&first, reply.data(), sizeof first);
        // Without a reply the reason is the last error, which must be read before close and
        // FreeLibrary can change it.
        answer.status = replied ? first.Status : GetLastError();
        close(handle);
        // send can report a reply that carries an error status, so both conditions are needed;
        // such a status is then sorted by the branches below.
        if (replied && answer.status == IP_SUCCESS) {
            answer.outcome = EchoOutcome::Replied;
            answer.rttMs = int(first.RoundTripTime);
        } else if (answer.status == IP_REQ_TIMED_OUT)
            answer.outcome = EchoOutcome::Lost;
        else if (answer.status == IP_PACKET_TOO_BIG) {
            answer.outcome = EchoOutcome::TooBig;
            answer.pathMtu = KernelPathMtu(address);
        }
    }
    FreeLibrary(module);
    return answer;
}

bool SystemNamesDnsServer(IPAddr server)
{
    DWORD length = 0;
    IpHelper& system = IpHelper::real();
    // The first call passes no buffer and is expected to fail with an overflow that sets the
    // length. Any other result means no server list, and the server counts as not named.
    if (system.GetNetworkParams(nullptr, &length) != ERROR_BUFFER_OVERFLOW || length < sizeof(FIXED_INFO))
        return false;
    // Elements of FIXED_INFO rather than bytes give the buffer the right alignment. The count
    // rounds up: were the structure 600 bytes and the length 1000, (1000 + 599) / 600 would give
    // 2.
    std::vector<FIXED_INFO> buffer((length + sizeof(FIXED_INFO) - 1) / sizeof(FIXED_INFO));
    if (system.GetNetworkParams(buffer.data(), &length) != NO_ERROR)
        return false;
    // The first entry sits inside the structure itself and later ones follow through Next, so the
    // buffer must live as long as the walk.
    for (const IP_ADDR_STRING* entry = &buffer[0].DnsServerList; entry; entry = entry->Next) {
        const char* text = entry->IpAddress.String;
        const std::string dotted(text, ::strnlen(text, sizeof entry->IpAddress.String));
        in_addr listed{};
        // inet_pton writes network byte order, the order server is in. An entry that is not a
        // dotted IPv4 address is passed over.
        if (::inet_pton(AF_INET, dotted.c_str(), &listed) == 1 && listed.s_addr == server)
            return true;
    }
    return false;
}

NetworkProbes& NetworkProbes::real()
{
    // Immortal: a probe still waiting when the program exits may use it afterwards.
    static auto* probes = new SystemProbes;
    return *probes;
}

} // namespace platform
