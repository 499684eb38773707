#pragma once
// The DHCP clients as the IP helper reaches them, installed for the fake's lifetime: release and
// renew are recorded and answer what the test says; nothing reaches a real client.

#include "platform/core/service.h"
#include "platform/dhcp/dhcp_client.h"

#include <string>
#include <vector>

namespace nk_test {

struct FakeDhcpClients final : platform::DhcpClients {
    std::vector<std::string> calls; // "release <interface>", "renew <interface>"
    platform::DWORD result = platform::NO_ERROR;

    platform::DhcpLease lease(const std::string&) override { return {}; }
    platform::DWORD release(const std::string& name) override
    {
        calls.push_back("release " + name);
        return result;
    }
    platform::DWORD renew(const std::string& name) override
    {
        calls.push_back("renew " + name);
        return result;
    }

private:
    platform::ScopedService<platform::DhcpClients> use_{*this};
};

} // namespace nk_test
