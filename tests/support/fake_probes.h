#pragma once
// NetworkProbes with answers set per address, and a record of every call it was asked. Unlike
// the other fakes it does not install itself: a panel test keeps a static one for probe threads
// that outlive the test, while its installation must end with the test (ScopedService).

#include "platform/probes/network_probes.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nk_test {

struct FakeProbes : platform::NetworkProbes {
    platform::LinkStatus linkStatus = platform::LinkStatus::Up;
    platform::NeighbourEntry neighbourEntry{platform::NeighbourStatus::Resolved, std::nullopt};
    platform::Route routeFound;
    std::map<platform::IPAddr, platform::Knock> knocks; // Silent for an address not listed
    bool pingsAllowedAnswer = true;
    std::map<platform::IPAddr, platform::DnsStatus> dns; // Silent for a server not listed
    platform::NameStatus nameStatus = platform::NameStatus::Resolves;
    platform::IPAddr nameAddress = 0;
    int mtuBytes = 1500;
    // Echoes up to this size come back, per address; no entry: every size does.
    std::map<platform::IPAddr, int> pathBytes;
    platform::ConnectivityAnswer connectivityAnswer;
    platform::HttpAnswer httpAnswer{platform::HttpVerdict::Expected, 204};

    struct Echo {
        platform::IPAddr address;
        int bytes;
        bool dontFragment;
    };
    std::vector<Echo> echoes;
    std::vector<std::string> httpChecks;
    int connectivityAsked = 0;

    struct Query {
        platform::IPAddr server;
        std::string name;
        int timeoutMs;
    };
    std::vector<std::string> links, lookups;
    // knocked: handshakes that stand in for pings; webKnocked: the web layer's to port 443 alone.
    std::vector<platform::IPAddr> neighbours, routes, knocked, webKnocked;
    std::vector<Query> queries;

    platform::LinkStatus link(const std::string& interfaceName) override
    {
        std::lock_guard hold(lock);
        links.push_back(interfaceName);
        return linkStatus;
    }
    platform::NeighbourEntry neighbour(platform::IPAddr address) override
    {
        std::lock_guard hold(lock);
        neighbours.push_back(address);
        return neighbourEntry;
    }
    platform::DnsAnswer dnsQuery(platform::IPAddr server, const std::string& name, int timeoutMs) override
    {
        std::lock_guard hold(lock);
        queries.push_back({server, name, timeoutMs});
        const auto found = dns.find(server);
        const platform::DnsStatus status = found == dns.end() ? platform::DnsStatus::Silent : found->second;
        const bool replied = status == platform::DnsStatus::Answers || status == platform::DnsStatus::Rejects;
        return {status, status == platform::DnsStatus::Rejects ? 5 : replied ? 0 : -1, replied ? 2 : -1};
    }
    platform::Route route(platform::IPAddr destination) override
    {
        std::lock_guard hold(lock);
        routes.push_back(destination);
        return routeFound;
    }
    platform::Knock knock(platform::IPAddr address, const std::vector<std::uint16_t>& ports, int) override
    {
        std::lock_guard hold(lock);
        (ports == std::vector<std::uint16_t>{443} ? webKnocked : knocked).push_back(address);
        const auto found = knocks.find(address);
        if (found != knocks.end())
            return found->second;
        return {platform::KnockStatus::Silent, ports.empty() ? std::uint16_t(0) : ports.front(), -1};
    }
    bool pingsAllowed() override { return pingsAllowedAnswer; }
    platform::NameAnswer resolve(const std::string& name, int) override
    {
        std::lock_guard hold(lock);
        lookups.push_back(name);
        return {nameStatus, nameStatus == platform::NameStatus::Resolves ? nameAddress : 0};
    }
    int mtu(const std::string&) override { return mtuBytes; }
    platform::EchoAnswer echo(platform::IPAddr address, int bytes, bool dontFragment, int) override
    {
        std::lock_guard hold(lock);
        echoes.push_back({address, bytes, dontFragment});
        const auto limit = pathBytes.find(address);
        const bool passes = limit == pathBytes.end() || bytes <= limit->second;
        if (passes)
            return {platform::EchoOutcome::Replied, 0, 1, 0};
        return {platform::EchoOutcome::Lost, 11010, -1, 0};
    }
    platform::HttpAnswer httpCheck(const std::string& url, int) override
    {
        std::lock_guard hold(lock);
        httpChecks.push_back(url);
        return httpAnswer;
    }
    platform::ConnectivityAnswer connectivity(int) override
    {
        std::lock_guard hold(lock);
        ++connectivityAsked;
        return connectivityAnswer;
    }
    std::mutex lock;
};

} // namespace nk_test
