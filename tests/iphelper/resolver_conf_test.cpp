// The resolver configuration: parsing, and the servers behind a local stub, on fixture files as
// systemd-resolved and NetworkManager write them.
#include "platform/iphelper/host_params.h"
#include "platform/iphelper/resolver_conf.h"
#include "tests/iphelper/fixture_path.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

using namespace platform;
using nktest::IphelperFixture;
using Servers = std::vector<std::string>;
using namespace std::string_literals;

namespace {

// Feeds resolver texts to ParseResolverConf and follows the result onward: NamesOnlyLocalStub
// judges whether its servers are a stub, EffectiveResolverConf reads a file and, for a stub, tries
// upstream files in turn, and MakeHostParams joins a ResolverConf with a host name. Texts are in
// memory except for EffectiveResolverConf, which takes paths. The tests share no state, and a
// failing table row is named by its what text.
TEST(ResolverConf, ParsesServersInOrderAndTheLastDomainLine)
{
    struct Case {
        const char* what;
        const char* text;
        Servers servers;
        const char* domain;
    };
    // The servers column is the IPv4 list, so fe80::1%eth0 is absent from it although the address
    // is well formed. The domain rows turn on the last line that sets one: lab.test followed by
    // "search ." ends as an empty domain, not as lab.test.
    const Case cases[] = {
        {"order and duplicates kept", "nameserver 10.0.0.2\nnameserver 10.0.0.1\nnameserver 10.0.0.2\n",
         {"10.0.0.2", "10.0.0.1", "10.0.0.2"}, ""},
        {"IPv6 and junk left out", "nameserver fe80::1%eth0\nnameserver 10.0.0.1\nnameserver banana\nnameserver\n",
         {"10.0.0.1"}, ""},
        {"comments of both kinds", "# nameserver 1.1.1.1\n; nameserver 8.8.8.8\n  nameserver 10.0.0.1 # ours\n",
         {"10.0.0.1"}, ""},
        {"search gives its first entry", "search a.example b.example\n", {}, "a.example"},
        {"the last of domain and search wins", "domain one.example\nsearch two.example\n", {}, "two.example"},
        {"trailing dot dropped", "domain lab.test.\n", {}, "lab.test"},
        {"root domain is none", "domain lab.test\nsearch .\n", {}, ""},
        {"no final newline, tabs", "nameserver\t10.0.0.9", {"10.0.0.9"}, ""},
    };
    for (const Case& c : cases) {
        const ResolverConf conf = ParseResolverConf(c.text);
        EXPECT_EQ(conf.nameServers, c.servers) << c.what;
        EXPECT_EQ(conf.domain, c.domain) << c.what;
    }
}

// Both families in the listed order; the IPv4 list (DNS 1, DNS 2 of the grid) is the IPv4 servers
// in that order, whatever IPv6 ones come before them.
TEST(ResolverConf, ServersOfBothFamiliesInListedOrder)
{
    // The text is a std::string here, not a char pointer, because one row holds a zero byte; a
    // pointer would end the text there and leave the lines after it untested.
    struct Case {
        const char* what;
        std::string text;
        std::vector<NameServer> listed;
    };
    const NameServer v4a{"198.18.1.2", AF_INET}, v4b{"198.18.1.3", AF_INET};
    const NameServer v6{"2001:2:0:1::2", AF_INET6}, linkLocal{"fe80::1%lan0", AF_INET6};
    const Case cases[] = {
        {"IPv6 first", "nameserver 2001:2:0:1::2\nnameserver 198.18.1.2\nnameserver 198.18.1.3\n", {v6, v4a, v4b}},
        {"mixed", "nameserver 198.18.1.2\nnameserver fe80::1%lan0\nnameserver 198.18.1.3\nnameserver 2001:2:0:1::2\n",
         {v4a, linkLocal, v4b, v6}},
        {"only IPv6", "nameserver fe80::1%lan0\nnameserver 2001:2:0:1::2\n", {linkLocal, v6}},
        {"scope by number, and duplicates", "nameserver fe80::1%2\nnameserver fe80::1%2\n",
         {{"fe80::1%2", AF_INET6}, {"fe80::1%2", AF_INET6}}},
        {"bad scopes and garbage left out",
         "nameserver fe80::1%\nnameserver fe80::1%averyveryverylongname\nnameserver fe80::1%a/b\n"
         "nameserver fe80::1%4294967297\nnameserver fe80::1%0\n"
         "nameserver 2001:2::zz\nnameserver [2001:2::1]\nnameserver 2001:2::1/64\nnameserver 198.18.1.2.\n"
         "nameserver\t\tfe80::1%%lan0\nnameserver 2001:2:0:1::2\n",
         {v6}},
        {"garbage lines between", "\x01\x02\nnameserver 198.18.1.2\n\0nameserver 198.18.1.9\n# nameserver ::1\n"
         "nameserverfe80::1\nnameserver 2001:2:0:1::2 extra words\n"s,
         {v4a, v6}},
        {"overlong lines", "nameserver 198.18.1.2 " + std::string(1 << 20, 'x') + "\nnameserver " + std::string(1 << 16, '1') +
         "\nnameserver 2001:2:0:1::2" + std::string(1 << 16, ':') + "\nnameserver 2001:2:0:1::2\n",
         {v4a, v6}},
    };
    for (const Case& c : cases) {
        const ResolverConf conf = ParseResolverConf(c.text);
        EXPECT_EQ(conf.listed, c.listed) << c.what;
        Servers four, six;
        for (const NameServer& server : c.listed)
            (server.family == AF_INET ? four : six).push_back(server.address);
        EXPECT_EQ(conf.nameServers, four) << c.what;
        EXPECT_EQ(conf.ipv6NameServers, six) << c.what;
    }
}

TEST(ResolverConf, LocalStubIsOnlyLoopbackServers)
{
    EXPECT_TRUE(NamesOnlyLocalStub(ParseResolverConf("nameserver 127.0.0.53\n")));
    EXPECT_TRUE(NamesOnlyLocalStub(ParseResolverConf("nameserver 127.0.1.1\n")));
    EXPECT_TRUE(NamesOnlyLocalStub(ParseResolverConf("nameserver ::1\nnameserver 127.0.0.53\n")));
    EXPECT_FALSE(NamesOnlyLocalStub(ParseResolverConf("nameserver 127.0.0.53\nnameserver 2001:2:0:1::2\n")));
    EXPECT_FALSE(NamesOnlyLocalStub(ParseResolverConf("nameserver 127.0.0.53\nnameserver 198.18.1.2\n")));
    // Having no servers does not make a stub, though a bare test that every server is loopback
    // would hold for an empty list.
    EXPECT_FALSE(NamesOnlyLocalStub(ParseResolverConf("")));
}

TEST(ResolverConf, StubGivesWayToTheFirstUpstreamFileWithServers)
{
    struct Case {
        const char* what;
        const char* resolvConf;
        std::vector<const char*> upstream;
        Servers servers;
        const char* domain;
    };
    const Case cases[] = {
        {"systemd-resolved", "stub-resolv.conf", {"missing.conf", "resolved-upstream.conf"},
         {"198.18.1.2", "198.18.1.3", "198.18.1.2"}, "corp.example"},
        {"NetworkManager's dnsmasq; upstream without a domain takes the stub's", "nm-dnsmasq.conf",
         {"resolved-upstream-missing.conf", "nm-no-stub.conf"}, {"192.168.1.1"}, "home.example"},
        {"upstream that is itself a stub is passed over", "stub-resolv.conf", {"nm-dnsmasq.conf"},
         {"127.0.0.53"}, "lab.test"},
        {"no stub: the file as it is", "plain-resolv.conf", {"resolved-upstream.conf"}, {"9.9.9.9"},
         "other.example"},
        {"no file at all", "missing.conf", {"resolved-upstream.conf"}, {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> upstream;
        for (const char* name : c.upstream)
            upstream.push_back(IphelperFixture(name));
        const ResolverConf conf = EffectiveResolverConf(IphelperFixture(c.resolvConf), upstream);
        EXPECT_EQ(conf.nameServers, c.servers) << c.what;
        EXPECT_EQ(conf.domain, c.domain) << c.what;
    }
}

TEST(HostParams, ShortNameAndTheDomainFromTheNameElseTheResolver)
{
    // Filled by hand with listed left empty, so the checks below show that dnsServers can come
    // from nameServers alone.
    ResolverConf resolver;
    resolver.domain = "lab.test";
    resolver.nameServers = {"198.18.1.2", "198.18.1.3"};

    const HostParams plain = MakeHostParams("pc", resolver, false);
    EXPECT_EQ(plain.hostName, "pc");
    EXPECT_EQ(plain.domainName, "lab.test");
    EXPECT_EQ(plain.dnsServers, resolver.nameServers);
    EXPECT_TRUE(plain.dns);
    EXPECT_FALSE(plain.routing);

    // The name splits at its first dot into pc and corp.example, and that domain wins over the
    // resolver's lab.test.
    const HostParams qualified = MakeHostParams("pc.corp.example", resolver, true);
    EXPECT_EQ(qualified.hostName, "pc");
    EXPECT_EQ(qualified.domainName, "corp.example");
    EXPECT_TRUE(qualified.routing);

    const HostParams ipv6First =
        MakeHostParams("pc", ParseResolverConf("nameserver 2001:2:0:1::2\nnameserver 198.18.1.2\nnameserver 198.18.1.3\n"), false);
    EXPECT_EQ(ipv6First.dnsServers, resolver.nameServers) << "an IPv6 server listed first takes no IPv4 one's place";

    // dns follows from having a server: the two above give true, an empty ResolverConf gives
    // false.
    const HostParams noServers = MakeHostParams("pc", ResolverConf{}, false);
    EXPECT_TRUE(noServers.dnsServers.empty());
    EXPECT_FALSE(noServers.dns);
    EXPECT_EQ(noServers.domainName, "");
}

} // namespace
