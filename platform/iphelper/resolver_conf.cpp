/*
 * Parses resolv.conf text into name servers by family and a local domain, and looks past a local
 * stub resolver to the servers behind it. ParseResolverConf feeds each line to ApplyLine, which
 * updates one shared ResolverConf. EffectiveResolverConf judges the main file with
 * NamesOnlyLocalStub and only then turns to the upstream files. Server text that is no address is
 * dropped silently.
 */
#include "platform/iphelper/resolver_conf.h"

#include "platform/iphelper/scope_suffix.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <sstream>

namespace platform {

namespace {

bool IsIPv4(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsIPv6(const std::string& text)
{
    const std::size_t percent = text.find('%');
    in6_addr address{};
    // inet_pton takes no scope, so "fe80::1%eth0" is checked in two parts: the address before the
    // '%' and the suffix behind it.
    return ::inet_pton(AF_INET6, text.substr(0, percent).c_str(), &address) == 1 &&
        (percent == std::string::npos ||
         ParseScopeSuffix(std::string_view(text).substr(percent + 1)).kind != ScopeSuffix::Invalid);
}

void AddServer(const std::string& value, ResolverConf& conf)
{
    if (IsIPv4(value)) {
        conf.listed.push_back({value, AF_INET});
        conf.nameServers.push_back(value);
    } else if (IsIPv6(value)) {
        conf.listed.push_back({value, AF_INET6});
        conf.ipv6NameServers.push_back(value);
    }
}

bool IsLoopback(const NameServer& server)
{
    if (server.family == AF_INET)
        return server.address.rfind("127.", 0) == 0;
    in6_addr address{};
    return ::inet_pton(AF_INET6, server.address.substr(0, server.address.find('%')).c_str(), &address) == 1 &&
        IN6_IS_ADDR_LOOPBACK(&address);
}

void ApplyLine(const std::string& line, ResolverConf& conf)
{
    std::istringstream words(line);
    std::string keyword, value;
    // A blank line fails the extraction first, so keyword[0] is read only from a non-empty word.
    if (!(words >> keyword) || keyword[0] == '#' || keyword[0] == ';')
        return;
    if (keyword == "nameserver") {
        if (words >> value)
            AddServer(value, conf);
    } else if (keyword == "domain" || keyword == "search") {
        // The resolver keeps only the last of these lines; a lone "." is the root, no domain.
        conf.domain.clear();
        if (words >> value && value != ".") {
            // "example.org." becomes "example.org"; the size check keeps at least one character.
            while (value.size() > 1 && value.back() == '.')
                value.pop_back();
            conf.domain = value;
        }
    }
}

} // namespace

ResolverConf ParseResolverConf(std::string_view bytes)
{
    ResolverConf conf;
    std::istringstream lines{std::string(bytes)};
    for (std::string line; std::getline(lines, line);)
        ApplyLine(line, conf);
    return conf;
}

ResolverConf ReadResolverConf(const std::string& path, FinalLink link)
{
    return ParseResolverConf(ReadTextFile(path, 4u << 20, link));
}

bool NamesOnlyLocalStub(const ResolverConf& conf)
{
    // Without this an empty list would pass the loop below and count as a local stub.
    if (conf.listed.empty())
        return false;
    for (const NameServer& server : conf.listed)
        if (!IsLoopback(server))
            return false;
    return true;
}

ResolverConf EffectiveResolverConf(const std::string& resolvConf,
                                   const std::vector<std::string>& upstreamFiles)
{
    ResolverConf conf = ReadResolverConf(resolvConf, FinalLink::Followed);
    if (!NamesOnlyLocalStub(conf))
        return conf;
    for (const std::string& path : upstreamFiles) {
        ResolverConf upstream = ReadResolverConf(path);
        // An upstream file that is empty or names only loopback servers itself is passed over for
        // the next one.
        if (!upstream.listed.empty() && !NamesOnlyLocalStub(upstream)) {
            // An upstream file may name servers but no domain; the main file's domain then still
            // applies.
            if (upstream.domain.empty())
                upstream.domain = conf.domain;
            return upstream;
        }
    }
    // No upstream file helped, so the stub's own configuration is the answer.
    return conf;
}

} // namespace platform
