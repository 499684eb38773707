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
    platform::NeighbourStatus neighbourStatus = platform::NeighbourStatus::Resolved;
    std::map<platform::IPAddr, platform::DnsStatus> dns; // Silent for a server not listed
    platform::NameStatus nameStatus = platform::NameStatus::Resolves;

    struct Query {
        platform::IPAddr server;
        std::string name;
        int timeoutMs;
    };
    std::vector<std::string> links, lookups;
    std::vector<platform::IPAddr> neighbours;
    std::vector<Query> queries;

    platform::LinkStatus link(const std::string& interfaceName) override
    {
        std::lock_guard hold(lock);
        links.push_back(interfaceName);
        return linkStatus;
    }
    platform::NeighbourStatus neighbour(platform::IPAddr address) override
    {
        std::lock_guard hold(lock);
        neighbours.push_back(address);
        return neighbourStatus;
    }
    platform::DnsStatus dnsQuery(platform::IPAddr server, const std::string& name, int timeoutMs) override
    {
        std::lock_guard hold(lock);
        queries.push_back({server, name, timeoutMs});
        const auto found = dns.find(server);
        return found == dns.end() ? platform::DnsStatus::Silent : found->second;
    }
    platform::NameStatus resolve(const std::string& name, int) override
    {
        std::lock_guard hold(lock);
        lookups.push_back(name);
        return nameStatus;
    }
    std::mutex lock;
};

} // namespace nk_test
