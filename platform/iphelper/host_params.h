#pragma once
// The host-wide network values as Linux has them, and their FIXED_INFO form.

#include "platform/iphelper/ip_helper.h"
#include "platform/iphelper/resolver_conf.h"

#include <string>
#include <vector>

namespace platform {

struct HostParams {
    std::string hostName;   // the short name
    std::string domainName;
    std::vector<std::string> dnsServers;
    UINT nodeType = 0;      // no NetBIOS on Linux: "unknown"
    bool routing = false;
    bool proxy = false;
    bool dns = false;
};

// `kernelHostName` as the kernel has it: "pc" or "pc.example.org"; the domain is its suffix,
// else the resolver's domain.
HostParams MakeHostParams(const std::string& kernelHostName, const ResolverConf& resolver, bool forwarding);

// The resolver configuration this system's look-ups use (resolv.conf, or the servers behind its
// local stub).
ResolverConf ReadSystemResolverConf();

// The system's values now: host name, resolver files, IPv4 forwarding.
HostParams ReadHostParams();

DWORD HostParamsSize(const HostParams& params);
// `info` has HostParamsSize bytes; the DNS entries after the first follow the record.
void WriteHostParams(const HostParams& params, FIXED_INFO* info);

} // namespace platform
