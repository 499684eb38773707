#pragma once
// The resolver configuration (resolv.conf format): the name servers in order with duplicates, by
// family, and the local domain. Parsers take bytes or a path, so tests feed fixture files.

#include "platform/files/text_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct NameServer {
    std::string address; // as listed: dotted IPv4, or IPv6 with its "%scope" when it has one
    int family = 0;      // AF_INET or AF_INET6
    bool operator==(const NameServer&) const = default;
};

struct ResolverConf {
    std::vector<NameServer> listed;           // every server in file order, both families
    std::vector<std::string> nameServers;     // the IPv4 ones of `listed`, in order: DNS 1, DNS 2, ...
    std::vector<std::string> ipv6NameServers; // the IPv6 ones of `listed`, in order
    std::string domain;                       // `domain`, else the first `search` entry (the last line wins)
};

ResolverConf ParseResolverConf(std::string_view bytes);
// An unreadable or missing file, or one that is no regular file, gives an empty configuration.
// /etc/resolv.conf is a link wherever a resolver manager keeps the file elsewhere; the files
// behind it are read without following one.
ResolverConf ReadResolverConf(const std::string& path, FinalLink link = FinalLink::Refused);

// Only a resolver on this machine (127.0.0.0/8 or ::1), as systemd-resolved, NetworkManager or a local
// dnsmasq configure it: the servers that matter are the upstream ones behind it.
bool NamesOnlyLocalStub(const ResolverConf& conf);

// The servers a program's look-ups reach: `resolvConf`, or when that names only a local stub, the
// first of `upstreamFiles` that names servers.
ResolverConf EffectiveResolverConf(const std::string& resolvConf,
                                   const std::vector<std::string>& upstreamFiles);

} // namespace platform
