// TconIPv6Config: the IPv6 facts as plain values, what a helper without IPv6 gives, and a failed
// refresh.
#include "netconfig/ipv6_config.h"
#include "platform/core/service.h"
#include "tests/support/fake_ip_helper.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/neighbour.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Feeds TconIPv6Config hand-made facts through a substitute IpHelper and checks the values it
// gives back, so no real network is read. PcFacts builds the facts, Ipv6Helper hands them over,
// and ScopedService makes that helper the one Refresh asks. One test follows each fact to its
// plain value, one uses a helper without IPv6, and the last makes a second Refresh fail. The
// helper must be in place before Refresh is called.
Ipv6Bytes Ip6(const char* text)
{
    Ipv6Bytes a{};
    ::inet_pton(AF_INET6, text, a.data());
    return a;
}

// Only the IPv6 call answers; the IPv4 tables are not this suite's.
struct Ipv6Helper final : IpHelper {
    Ipv6Facts facts;
    // Tests change this between two Refresh calls to turn a working helper into a failing one.
    DWORD result = NO_ERROR;
    DWORD GetNetworkParams(FIXED_INFO*, DWORD*) override { return ERROR_NOT_SUPPORTED; }
    DWORD GetAdaptersInfo(IP_ADAPTER_INFO*, DWORD*) override { return ERROR_NOT_SUPPORTED; }
    DWORD GetInterfaceInfo(IP_INTERFACE_INFO*, DWORD*) override { return ERROR_NOT_SUPPORTED; }
    DWORD IpReleaseAddress(IP_ADAPTER_INDEX_MAP*) override { return ERROR_NOT_SUPPORTED; }
    DWORD IpRenewAddress(IP_ADAPTER_INDEX_MAP*) override { return ERROR_NOT_SUPPORTED; }
    DWORD GetIpv6Facts(Ipv6Facts& out) override
    {
        // The facts are handed over even when result is an error, so a failing call can also
        // overwrite the caller's struct.
        out = facts;
        return result;
    }
};

// The lifetimes default to Ipv6Forever, so only addresses that are meant to expire name their
// seconds. The index is fixed at 2 and must match the lan0 adapter in PcFacts.
RtnlAddress6 Address(const char* text, unsigned flags, std::uint32_t preferred = Ipv6Forever,
                     std::uint32_t valid = Ipv6Forever)
{
    RtnlAddress6 a;
    a.index = 2;
    a.address = Ip6(text);
    a.prefixLength = 64;
    a.flags = flags;
    a.preferredSeconds = preferred;
    a.validSeconds = valid;
    return a;
}

Ipv6Facts PcFacts()
{
    Ipv6Facts facts;
    Ipv6Adapter lan0{2, "lan0", {}, {}};
    // One address for each case: a permanent link-local one, a global one still tentative, a
    // global one that is ready, and a unique-local one that failed duplicate detection. The
    // tentative global stands before the ready one on purpose, so that taking the first global
    // address without looking at its flags gives the wrong answer.
    lan0.addresses = {
        Address("fe80::6b:65ff:fe73:10", IFA_F_PERMANENT),
        Address("2001:2:0:1::dead", IFA_F_TENTATIVE, 600, 1200),
        Address("2001:2:0:1:6b:65ff:fe73:10", IFA_F_MANAGETEMPADDR, 1800, 3600),
        Address("fd6b::10", IFA_F_DADFAILED | IFA_F_TENTATIVE),
    };
    NeighbourFacts reachable;
    reachable.found = reachable.resolved = reachable.isRouter = true;
    reachable.state = NUD_REACHABLE;
    reachable.confirmedAgoMs = 250;
    // The router address is stored without a scope and with interface index 2; the test expects
    // the adapter's name to be added to it. The expiry is in milliseconds: 1800000 is 30 minutes.
    lan0.routers = {{{2, Ip6("fe80::1"), true, 0, 1800000}, reachable}};
    facts.adapters = {lan0, Ipv6Adapter{3, "lan1", {}, {}}};
    // An IPv4 server stands between the two IPv6 ones, so the test sees both that the mixed order
    // is kept and that each entry gets the right family.
    facts.listedDnsServers = {{"2001:2:0:1::2", AF_INET6}, {"198.18.1.2", AF_INET}, {"fe80::1%lan0", AF_INET6}};
    facts.ipv6DnsServers = {"2001:2:0:1::2", "fe80::1%lan0"};
    return facts;
}

TEST(IPv6Config, RefreshGivesAddressesRoutersAndServersAsValues)
{
    Ipv6Helper helper;
    helper.facts = PcFacts();
    // Declared after the helper, so it is destroyed first and the service never points at a dead
    // helper.
    ScopedService<IpHelper> use(helper);
    TconIPv6Config config;
    config.Refresh();

    ASSERT_EQ(config.Adapters().size(), 2u);
    const TconIPv6Adapter* lan0 = config.Adapter("lan0");
    ASSERT_NE(lan0, nullptr);
    EXPECT_EQ(lan0->Index, 2);
    ASSERT_EQ(lan0->Addresses.size(), 4u);
    const TconIPv6Address& linkLocal = lan0->Addresses[0];
    EXPECT_EQ(linkLocal.Address, "fe80::6b:65ff:fe73:10") << "an address of the adapter needs no scope";
    EXPECT_EQ(linkLocal.Scope, Ipv6Scope::LinkLocal);
    EXPECT_TRUE(linkLocal.Permanent);
    EXPECT_TRUE(linkLocal.Usable());

    const TconIPv6Address& tentative = lan0->Addresses[1];
    EXPECT_TRUE(tentative.Tentative);
    EXPECT_FALSE(tentative.Usable());
    EXPECT_EQ(tentative.PreferredLifetime, 600u);
    EXPECT_EQ(tentative.ValidLifetime, 1200u);

    const TconIPv6Address& slaac = lan0->Addresses[2];
    EXPECT_EQ(slaac.Address, "2001:2:0:1:6b:65ff:fe73:10");
    EXPECT_EQ(slaac.PrefixLength, 64);
    EXPECT_EQ(slaac.Scope, Ipv6Scope::Global);
    EXPECT_FALSE(slaac.Permanent);
    EXPECT_FALSE(slaac.Deprecated);
    EXPECT_TRUE(slaac.Usable());

    EXPECT_TRUE(lan0->Addresses[3].DadFailed);
    EXPECT_EQ(lan0->Addresses[3].Scope, Ipv6Scope::UniqueLocal);
    // Compares pointers, not text: FirstUsable must return the element inside Addresses itself.
    EXPECT_EQ(lan0->FirstUsable(Ipv6Scope::Global), &slaac) << "the tentative one before it is passed over";
    EXPECT_EQ(lan0->FirstUsable(Ipv6Scope::UniqueLocal), nullptr) << "a duplicate is never usable";

    ASSERT_EQ(lan0->Routers.size(), 1u);
    const TconIPv6Router& router = lan0->Routers[0];
    // fe80::1 may exist on every link, so a router's address is only complete with its interface:
    // index 2 becomes %lan0.
    EXPECT_EQ(router.Address, "fe80::1%lan0");
    EXPECT_TRUE(router.FromAdvertisement);
    EXPECT_EQ(router.ExpiresInMs, 1800000);
    EXPECT_TRUE(router.Neighbour.resolved);
    EXPECT_EQ(router.Neighbour.confirmedAgoMs, 250);

    EXPECT_EQ(config.DNSServers(), (TconStrings{"2001:2:0:1::2", "fe80::1%lan0"}));
    EXPECT_EQ(config.ListedDNSServers(),
              (std::vector<TconDNSServer>{{"2001:2:0:1::2", true}, {"198.18.1.2", false}, {"fe80::1%lan0", true}}));
    EXPECT_EQ(config.Adapter("lan9"), nullptr);
}

TEST(IPv6Config, HelperWithoutIPv6GivesNone)
{
    nk_test::FakeIpHelper helper;
    ScopedService<IpHelper> use(helper);
    TconIPv6Config config;
    // An exception here would fail the test, so missing IPv6 must count as an empty result and not
    // as an error.
    config.Refresh();
    EXPECT_TRUE(config.Adapters().empty());
    EXPECT_TRUE(config.ListedDNSServers().empty());
}

TEST(IPv6Config, FailedRefreshThrowsAndKeepsTheValuesBefore)
{
    Ipv6Helper helper;
    helper.facts = PcFacts();
    ScopedService<IpHelper> use(helper);
    TconIPv6Config config;
    config.Refresh();
    // Emptying the facts as well gives the check its force: if Refresh stored what it received
    // before looking at the result, the two adapters and two servers would be gone.
    helper.facts = {};
    helper.result = ERROR_ACCESS_DENIED;
    EXPECT_THROW(config.Refresh(), EconIPConfigError);
    EXPECT_EQ(config.Adapters().size(), 2u);
    EXPECT_EQ(config.DNSServers().size(), 2u);
}

} // namespace
