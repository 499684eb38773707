// Interfaces whose names hold characters the kernel allows but programs rarely expect: the
// snapshot lists them, the interface table names them as the adapters do, the DHCP look-up and
// release and renew refuse with their message, and no name that a program could take for an
// option may stand on a command line.

#include "netconfig/conIPConfig.h"
#include "platform/core/code_page.h"
#include "platform/dhcp/dhcp_client.h"
#include "platform/dhcp/dhcp_host.h"
#include "platform/dhcp/kernel_interfaces.h"
#include "platform/iphelper/ip_helper.h"
#include "tests/support/lab_env.h"
#include "tests/testpass/pass_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct OddInterface {
    std::string name;
    std::string address;
    bool onCommandLine;
};

const OddInterface kOdd[] = {
    {"we!rd-if.1", "198.18.7.1", true},
    {"-looks-like-opt", "198.18.6.1", false},
    {"\xc3\xbcn\xc3\xaf$`;|*", "198.18.5.1", true},
};

class OddInterfaceNames : public testing::Test {
protected:
    void SetUp() override
    {
        if (!nk_test::InLab())
            GTEST_SKIP() << "runs only inside the network lab (scripts/lab.sh run)";
        // veth pairs: the kernel may come without the dummy device.
        int n = 0;
        for (const OddInterface& i : kOdd) {
            const std::string peer = "nkpeer" + std::to_string(n++);
            nk_test::LabIp({"link", "add", "name", i.name, "type", "veth", "peer", "name", peer});
            nk_test::LabIp({"addr", "add", i.address + "/24", "dev", i.name});
            nk_test::LabIp({"link", "set", "dev", peer, "up"});
            nk_test::LabIp({"link", "set", "dev", i.name, "up"});
        }
    }
    void TearDown() override
    {
        if (nk_test::InLab())
            for (const OddInterface& i : kOdd)
                nk_test::LabIp({"link", "del", "dev", i.name});
    }
};

// The interface table's name of an interface, as the 8-bit text the adapters carry.
std::string tableKey(unsigned index)
{
    platform::DWORD length = 0;
    platform::IpHelper::real().GetInterfaceInfo(nullptr, &length);
    std::vector<std::uint64_t> buffer(length / sizeof(std::uint64_t) + 1);
    auto* info = reinterpret_cast<platform::IP_INTERFACE_INFO*>(buffer.data());
    if (platform::IpHelper::real().GetInterfaceInfo(info, &length) != platform::NO_ERROR)
        return "(no interface table)";
    for (int e = 0; e < info->NumAdapters; ++e)
        if (info->Adapter[e].Index == index)
            return platform::WideToCodePage(info->Adapter[e].Name, platform::MAX_ADAPTER_NAME);
    return "(not in the interface table)";
}

TconAdapterInfo* adapterWith(const TconIPConfig& config, const std::string& address)
{
    for (int a = 0; a < config.AdapterCount(); ++a) {
        const TconStrings& addresses = config.Adapters(a)->IPAddresses();
        if (std::find(addresses.begin(), addresses.end(), address) != addresses.end())
            return config.Adapters(a);
    }
    return nullptr;
}

} // namespace

TEST_F(OddInterfaceNames, SnapshotTableAndDhcpHandleThem)
{
    TconIPConfig config;
    ASSERT_NO_THROW(config.Refresh());
    for (const OddInterface& i : kOdd) {
        TconAdapterInfo* adapter = adapterWith(config, i.address);
        ASSERT_NE(adapter, nullptr) << i.name << " is missing from the snapshot";
        const unsigned index = platform::InterfaceIndex(i.name);
        ASSERT_NE(index, 0u) << i.name;
        EXPECT_EQ(static_cast<unsigned>(adapter->Index()), index) << i.name;
        EXPECT_EQ(platform::UsableOnCommandLine(i.name), i.onCommandLine) << i.name;

        const platform::DhcpLease lease = platform::DhcpClients::real().lease(i.name);
        EXPECT_FALSE(lease.managed) << i.name;
        EXPECT_FALSE(adapter->DHCPEnabled()) << i.name;
        // Release and renew look the adapter up by this key; the name must survive the round trip.
        EXPECT_EQ(tableKey(index), adapter->AdapterName()) << i.name;
        for (auto action : {&TconAdapterInfo::ReleaseAddress, &TconAdapterInfo::RenewAddress}) {
            try {
                (adapter->*action)();
                ADD_FAILURE() << i.name << ": acted on an adapter no client manages";
            } catch (const EconIPConfigError& e) {
                EXPECT_TRUE(e.message().find("isnt using DHCP") != std::string::npos && e.message().ends_with(i.name))
                    << e.message();
            }
        }
    }
}

TEST_F(OddInterfaceNames, WindowListsThemAndShowsTheirAddress)
{
    nk_test::TempConfigHome home;
    auto w = nk_test::MakeWindow({});
    QObject::disconnect(w->timTesty, &QTimer::timeout, nullptr, nullptr);
    w->RefreshInfo();
    for (const OddInterface& i : kOdd) {
        bool shown = false;
        for (int a = 0; a < w->cboAdapter->count(); ++a) {
            w->cboAdapter->setCurrentIndex(a);
            w->cboAdapterChange();
            shown = shown || w->edLocalIP->text().toStdString() == i.address;
        }
        EXPECT_TRUE(shown) << i.name;
    }
}
