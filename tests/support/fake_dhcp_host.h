#pragma once
// The machine as DHCP control sees it, installed for the fake's lifetime: the rights the test
// gives the process and the interfaces it says the kernel has, whoever runs the test.

#include "platform/core/service.h"
#include "platform/dhcp/dhcp_host.h"

#include <map>
#include <string>
#include <vector>

namespace nk_test {

class FakeDhcpHost final : public platform::DhcpHost {
public:
    bool rights = true;
    std::map<std::string, unsigned> interfaces{{"lo", 1}};

    bool networkAdminRights() override { return rights; }
    std::vector<unsigned> interfaceIndices(const std::vector<std::string>& names) override
    {
        std::vector<unsigned> out;
        for (const auto& name : names) {
            const auto it = interfaces.find(name);
            out.push_back(it == interfaces.end() ? 0 : it->second);
        }
        return out;
    }

private:
    platform::ScopedService<platform::DhcpHost> use_{*this};
};

} // namespace nk_test
