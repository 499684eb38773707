// The resolver configuration: parsing, and the servers behind a local stub, on fixture files as
// systemd-resolved and NetworkManager write them.
#include "platform/iphelper/host_params.h"
#include "platform/iphelper/resolver_conf.h"
#include "tests/iphelper/fixture_path.h"

#include <gtest/gtest.h>

using namespace platform;
using nktest::IphelperFixture;
using Servers = std::vector<std::string>;

namespace {

TEST(ResolverConf, ParsesServersInOrderAndTheLastDomainLine)
{
    struct Case {
        const char* what;
        const char* text;
        Servers servers;
        const char* domain;
    };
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

TEST(ResolverConf, LocalStubIsOnlyLoopbackServers)
{
    EXPECT_TRUE(NamesOnlyLocalStub(ParseResolverConf("nameserver 127.0.0.53\n")));
    EXPECT_TRUE(NamesOnlyLocalStub(ParseResolverConf("nameserver 127.0.1.1\n")));
    EXPECT_FALSE(NamesOnlyLocalStub(ParseResolverConf("nameserver 127.0.0.53\nnameserver 198.18.1.2\n")));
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
    ResolverConf resolver;
    resolver.domain = "lab.test";
    resolver.nameServers = {"198.18.1.2", "198.18.1.3"};

    const HostParams plain = MakeHostParams("pc", resolver, false);
    EXPECT_EQ(plain.hostName, "pc");
    EXPECT_EQ(plain.domainName, "lab.test");
    EXPECT_EQ(plain.dnsServers, resolver.nameServers);
    EXPECT_TRUE(plain.dns);
    EXPECT_FALSE(plain.routing);

    const HostParams qualified = MakeHostParams("pc.corp.example", resolver, true);
    EXPECT_EQ(qualified.hostName, "pc");
    EXPECT_EQ(qualified.domainName, "corp.example");
    EXPECT_TRUE(qualified.routing);

    const HostParams noServers = MakeHostParams("pc", ResolverConf{}, false);
    EXPECT_TRUE(noServers.dnsServers.empty());
    EXPECT_FALSE(noServers.dns);
    EXPECT_EQ(noServers.domainName, "");
}

} // namespace
