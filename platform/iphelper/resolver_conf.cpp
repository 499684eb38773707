#include "platform/iphelper/resolver_conf.h"

#include <arpa/inet.h>

#include <sstream>

namespace platform {

namespace {

bool IsIPv4(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

void ApplyLine(const std::string& line, ResolverConf& conf)
{
    std::istringstream words(line);
    std::string keyword, value;
    if (!(words >> keyword) || keyword[0] == '#' || keyword[0] == ';')
        return;
    if (keyword == "nameserver") {
        if (words >> value && IsIPv4(value))
            conf.nameServers.push_back(value);
    } else if (keyword == "domain" || keyword == "search") {
        // The resolver keeps only the last of these lines; a lone "." is the root, no domain.
        conf.domain.clear();
        if (words >> value && value != ".") {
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
    if (conf.nameServers.empty())
        return false;
    for (const std::string& server : conf.nameServers)
        if (server.rfind("127.", 0) != 0)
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
        if (!upstream.nameServers.empty() && !NamesOnlyLocalStub(upstream)) {
            if (upstream.domain.empty())
                upstream.domain = conf.domain;
            return upstream;
        }
    }
    return conf;
}

} // namespace platform
