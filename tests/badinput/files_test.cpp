// Lease and resolver files that are empty, cut short or hostile: each parser and reader gives
// what it could read whole, never a half-read value, and never throws.

#include "platform/dhcp/dhclient_leases.h"
#include "platform/dhcp/dhcp_message.h"
#include "platform/dhcp/key_value_lease.h"
#include "platform/dhcp/text_file.h"
#include "platform/iphelper/resolver_conf.h"
#include "tests/registry/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

using namespace platform;

namespace {

const std::string kLease =
    "lease {\n  interface \"lan0\";\n  fixed-address 198.18.1.116;\n"
    "  option dhcp-lease-time 3600;\n  option dhcp-server-identifier 198.18.1.2;\n"
    "  expire 2 2026/12/15 14:37:16;\n}\n";

bool dotted(const std::string& s)
{
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

// A file of the given bytes, written to a fresh folder for the case.
struct CaseFile {
    TempDir dir;
    std::string path = dir.file("case");
    explicit CaseFile(const std::string& bytes) { WriteFileBytes(path, bytes); }
};

} // namespace

// dhclient appends a block per binding, so a reader may meet the last one half written: the
// current lease is then the last whole one, never the half-written one.
TEST(BadLeaseFile, DhclientCurrentLeaseIsTheLastWholeOne)
{
    const struct {
        const char* why;
        std::string bytes;
        bool whole; // the whole lease of lan0 is there to be found
    } cases[] = {
        {"empty", "", false},
        {"not a lease file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR{", 17), false},
        {"cut inside the address", kLease + "lease {\n  interface \"lan0\";\n  fixed-address 198.18", true},
        {"cut before the closing brace",
         kLease + "lease {\n  interface \"lan0\";\n  fixed-address 198.18.1.120;\n  option dhcp-server-identifier 198.18.1.5;\n",
         true},
        {"stray braces and NUL bytes", std::string("}}}\0\0;;\n", 8) + kLease, true},
        {"a megabyte statement", std::string(1 << 20, 'x') + ";\n" + kLease, true},
        {"blocks nested a thousand deep", std::string(1000, '{') + std::string(1000, '}') + kLease, true},
    };
    for (const auto& c : cases) {
        CaseFile f(c.bytes);
        const auto latest = LatestDhclientLease(ParseDhclientLeaseFile(f.path), "lan0");
        ASSERT_EQ(latest.has_value(), c.whole) << c.why;
        if (!latest)
            continue;
        EXPECT_EQ(latest->address, "198.18.1.116") << c.why;
        EXPECT_EQ(latest->server, "198.18.1.2") << c.why;
        EXPECT_EQ(latest->leaseTime, 3600u) << c.why;
        EXPECT_GT(latest->expire, 0) << c.why;
    }
}

// The DHCP server is shown to the user: a value that is no address is no server.
TEST(BadLeaseFile, KeyValueAndDhcpMessageLeasesGiveNoGarbageServer)
{
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut inside the key", "SERVER_ADDR"},
        {"no separator", "SERVER_ADDRESS 198.18.1.5\nLIFETIME\n"},
        {"NUL inside the value", std::string("SERVER_ADDRESS=198.18\0.1.5\nLIFETIME=12\0003\n", 41)},
        {"lifetime out of range", "LIFETIME=99999999999999999999\nLIFETIME=-5\n"},
        {"a megabyte value", "SERVER_ADDRESS=" + std::string(1 << 20, '9') + "\n"},
    };
    for (const auto& c : cases) {
        const KeyValueLease kv = ParseKeyValueLease(c.bytes);
        EXPECT_TRUE(kv.server.empty() || dotted(kv.server)) << c.why << ": " << kv.server.substr(0, 40);
        EXPECT_EQ(kv.lifetime, 0u) << c.why;
        EXPECT_FALSE(ParseDhcpMessage(c.bytes).has_value()) << c.why;
    }
}

TEST(BadResolverFile, ServersBeforeTheDamageAreKeptAndNoneIsInvented)
{
    const struct {
        const char* why;
        std::string bytes;
        std::vector<std::string> servers;
    } cases[] = {
        {"empty", "", {}},
        {"cut inside the second address", "nameserver 198.18.1.2\nnameserver 198.18.", {"198.18.1.2"}},
        {"cut inside the keyword", "nameserver 198.18.1.2\nnamese", {"198.18.1.2"}},
        {"NUL bytes", std::string("nameserver 198.18.1.2\n\0\0nameserver\0198.18.1.3\n", 46), {"198.18.1.2"}},
        {"not a resolver file at all", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {}},
        {"a megabyte search line", "nameserver 198.18.1.2\nsearch " + std::string(1 << 20, 'a') + "\n", {"198.18.1.2"}},
        {"address with a port and a scope", "nameserver 198.18.1.2:53\nnameserver fe80::1%lan0\n", {}},
    };
    for (const auto& c : cases) {
        CaseFile f(c.bytes);
        EXPECT_EQ(ReadResolverConf(f.path).nameServers, c.servers) << c.why;
    }
}

TEST(BadStateFile, ReaderBoundsWhatItTakesAndReadsTheUnreadableAsEmpty)
{
    TempDir dir;
    EXPECT_EQ(ReadTextFile(dir.path()), "") << "a folder";
    EXPECT_EQ(ReadTextFile(dir.file("missing")), "");
    // An endless file: the bound ends the read.
    EXPECT_EQ(ReadTextFile("/dev/zero", 100000).size(), 100000u);
    EXPECT_TRUE(ReadResolverConf("/dev/zero").nameServers.empty());
}
