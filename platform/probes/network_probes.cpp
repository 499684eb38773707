#include "platform/probes/network_probes.h"

#include "platform/core/last_error.h"
#include "platform/iphelper/ip_helper.h"
#include "platform/iphelper/rtnl_dump.h"
#include "platform/iphelper/rtnl_parse.h"
#include "platform/icmpmodule/icmp_api.h"
#include "platform/modules/modules.h"
#include "platform/probes/dns_probe.h"
#include "platform/probes/tcp_handshake.h"

#include <arpa/inet.h>
#include <net/if.h>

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
        if (!found || !::if_indextoname(static_cast<unsigned>(found->outputIndex), name))
            return {};
        return {true, std::string(name, ::strnlen(name, sizeof name)), found->source, found->gateway};
    }
    Knock knock(IPAddr address, const std::vector<std::uint16_t>& ports, int timeoutMs) override
    {
        return KnockPorts(address, ports, timeoutMs);
    }
    bool pingsAllowed() override { return EngineAllowsPings(); }
};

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
        const HANDLE handle = create();
        if (handle != INVALID_HANDLE_VALUE)
            close(handle);
        else
            denied = GetLastError() == ERROR_ACCESS_DENIED;
    }
    FreeLibrary(module);
    return !denied;
}

bool SystemNamesDnsServer(IPAddr server)
{
    DWORD length = 0;
    IpHelper& system = IpHelper::real();
    if (system.GetNetworkParams(nullptr, &length) != ERROR_BUFFER_OVERFLOW || length < sizeof(FIXED_INFO))
        return false;
    std::vector<FIXED_INFO> buffer((length + sizeof(FIXED_INFO) - 1) / sizeof(FIXED_INFO));
    if (system.GetNetworkParams(buffer.data(), &length) != NO_ERROR)
        return false;
    for (const IP_ADDR_STRING* entry = &buffer[0].DnsServerList; entry; entry = entry->Next) {
        const char* text = entry->IpAddress.String;
        const std::string dotted(text, ::strnlen(text, sizeof entry->IpAddress.String));
        in_addr listed{};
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
