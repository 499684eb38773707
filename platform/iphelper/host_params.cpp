/*
 * Gathers the host name, DNS servers and forwarding state, and writes them as a FIXED_INFO record
 * with the further DNS entries behind it. ReadHostParams reads the system and passes the values to
 * MakeHostParams, which works on its arguments alone. HostParamsSize and WriteHostParams must then
 * get the same unchanged HostParams, since the writer clears and fills the size computed from it.
 */
#include "platform/iphelper/host_params.h"

#include "platform/files/text_file.h"
#include "platform/iphelper/record_fill.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace platform {

namespace {

const std::vector<std::string> UpstreamResolverFiles = {
    "/run/systemd/resolve/resolv.conf",
    "/run/NetworkManager/no-stub-resolv.conf",
};

std::string KernelHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, so the name is terminated even where gethostname
    // cuts it short.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The entries after the embedded one follow the record, each linked from the one before.
void WriteChain(IP_ADDR_STRING& first, IP_ADDR_STRING* more, const std::vector<std::string>& addresses)
{
    IP_ADDR_STRING* entry = &first;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) {
            entry->Next = &more[i - 1];
            entry = entry->Next;
        }
        SetArrayText(entry->IpAddress.String, addresses[i]);
    }
}

} // namespace

HostParams MakeHostParams(const std::string& kernelHostName, const ResolverConf& resolver, bool forwarding)
{
    HostParams params;
    std::size_t dot = kernelHostName.find('.');
    // "pc.example.org" has its dot at 2, giving "pc" and "example.org". Without a dot, npos makes
    // substr take the whole name.
    params.hostName = kernelHostName.substr(0, dot);
    params.domainName = dot == std::string::npos ? resolver.domain : kernelHostName.substr(dot + 1);
    params.dnsServers = resolver.nameServers;
    params.routing = forwarding;
    params.dns = !resolver.nameServers.empty();
    return params;
}

ResolverConf ReadSystemResolverConf()
{
    return EffectiveResolverConf("/etc/resolv.conf", UpstreamResolverFiles);
}

HostParams ReadHostParams()
{
    const ResolverConf resolver = ReadSystemResolverConf();
    bool forwarding = ReadTextFile("/proc/sys/net/ipv4/ip_forward", 16).rfind('1', 0) == 0;
    return MakeHostParams(KernelHostName(), resolver, forwarding);
}

DWORD HostParamsSize(const HostParams& params)
{
    // Three servers need two entries behind the record; the test for empty keeps the subtraction
    // from wrapping.
    std::size_t more = params.dnsServers.empty() ? 0 : params.dnsServers.size() - 1;
    return static_cast<DWORD>(sizeof(FIXED_INFO) + more * sizeof(IP_ADDR_STRING));
}

void WriteHostParams(const HostParams& params, FIXED_INFO* info)
{
    std::memset(static_cast<void*>(info), 0, HostParamsSize(params));
    SetArrayText(info->HostName, params.hostName);
    SetArrayText(info->DomainName, params.domainName);
    WriteChain(info->DnsServerList, reinterpret_cast<IP_ADDR_STRING*>(info + 1), params.dnsServers);
    info->CurrentDnsServer = params.dnsServers.empty() ? nullptr : &info->DnsServerList;
    info->NodeType = params.nodeType;
    info->EnableRouting = params.routing;
    info->EnableProxy = params.proxy;
    info->EnableDns = params.dns;
}

} // namespace platform
