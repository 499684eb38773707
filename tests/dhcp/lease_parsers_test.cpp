/*
 * Runs saved lease files and hand-written text through three parsers: dhclient's block-structured
 * lease text, the raw DHCP message that dhcpcd stores, and networkd's KEY=value lines. The
 * fixtures check the address, server and duration taken from well-formed input. The broken inputs
 * fix how each parser fails: a bad time gives -1, a bad number leaves 0, and a message without its
 * full header and cookie gives no lease at all. No network or lab is needed.
 */
#include "fixture_files.h"
#include "platform/dhcp/dhclient_leases.h"
#include "platform/dhcp/dhcp_message.h"
#include "platform/dhcp/key_value_lease.h"
#include "platform/files/text_file.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(DhclientLeases, LatestLeaseOfEachInterfaceFromTheFile)
{
    const auto leases = ParseDhclientLeaseFile(FixturePath("dhclient.leases"));
    ASSERT_EQ(leases.size(), 3u); // the lease6 block is not an IPv4 lease

    const auto lan0 = LatestDhclientLease(leases, "lan0");
    ASSERT_TRUE(lan0);
    EXPECT_EQ(lan0->address, "198.18.1.120");
    EXPECT_EQ(lan0->server, "198.18.1.5");
    EXPECT_EQ(lan0->leaseTime, 7200u);
    EXPECT_EQ(lan0->expire, 1797415200); // 2026-12-16 10:00:00 UTC

    const auto eth1 = LatestDhclientLease(leases, "eth1");
    ASSERT_TRUE(eth1);
    EXPECT_EQ(eth1->server, "198.19.0.1");
    EXPECT_EQ(eth1->expire, 1797345436);

    // Linux interface names are case-sensitive, so "LAN0" is a different interface and has no
    // lease here.
    EXPECT_FALSE(LatestDhclientLease(leases, "LAN0"));
}

TEST(DhclientLeases, TimesInBothFormatsAndMalformedOnes)
{
    // The leading digit in the calendar form is the weekday, 2 for Tuesday. Failure is -1 because
    // 0 is a real time, the epoch itself; "never" shares that -1. The eleven-digit year would
    // overflow a 32-bit int.
    struct Case {
        std::vector<std::string> words;
        std::int64_t seconds;
    } cases[] = {
        {{"2", "2026/12/15", "14:37:16"}, 1797345436},
        {{"4", "1970/01/01", "00:00:00"}, 0},
        {{"epoch", "1797345436"}, 1797345436},
        {{"never"}, -1},
        {{"2", "2026/13/15", "14:37:16"}, -1},
        {{"2", "2026/12/15", "24:00:00"}, -1},
        {{"2", "2026/12", "14:37:16"}, -1},
        {{"2", "99999999999/12/15", "14:37:16"}, -1},
        {{"epoch", "-5"}, -1},
        {{}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDhclientTime(c.words), c.seconds) << ::testing::PrintToString(c.words);
}

TEST(DhclientLeases, HostileAndBrokenTextNeverThrows)
{
    const char* texts[] = {
        "",
        "lease {",
        "}}}} lease { interface \"a",
        "lease { interface \"lan0\"; option dhcp-server-identifier; option dhcp-lease-time x; }",
        "lease { lease { interface \"x\"; } interface \"lan0\"; }",
        "\"unterminated",
    };
    for (const char* text : texts) {
        const auto leases = ParseDhclientLeases(text);
        for (const auto& l : leases)
            EXPECT_EQ(l.leaseTime, 0u) << text;
    }
    // The inner block's interface must not leak out: one lease results, and it carries the outer
    // name.
    const auto nested = ParseDhclientLeases("lease { lease { interface \"x\"; } interface \"lan0\"; }");
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].interface, "lan0");
}

TEST(DhcpMessage, DhcpcdLeaseFileGivesServerAndLeaseTime)
{
    const auto lease = ParseDhcpMessage(ReadTextFile(FixturePath("dhcpcd-lan0.lease")));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->address, "198.18.1.143");
    EXPECT_EQ(lease->server, "198.18.1.2");
    EXPECT_EQ(lease->leaseTime, 3600u);
}

TEST(DhcpMessage, TruncatedOrForeignBytes)
{
    const std::string whole = ReadTextFile(FixturePath("dhcpcd-lan0.lease"));
    // The fixed header takes 236 bytes and the magic cookie bytes 236 to 239, so 239 bytes lack
    // the cookie's last byte.
    EXPECT_FALSE(ParseDhcpMessage(whole.substr(0, 239)));
    std::string noCookie = whole;
    noCookie[236] = 0;
    EXPECT_FALSE(ParseDhcpMessage(noCookie));
    // Cut inside the server identifier option: what came before it stays, nothing is read past.
    const auto cut = ParseDhcpMessage(whole.substr(0, 240 + 3 + 3));
    // After 240 bytes come a three-byte option, then the server option's code, length and just one
    // of its four address bytes.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->server, "");
}

TEST(KeyValueLease, NetworkdLeaseFile)
{
    const auto lease = ParseKeyValueLease(ReadTextFile(FixturePath("networkd.lease")));
    EXPECT_EQ(lease.address, "198.18.1.130");
    EXPECT_EQ(lease.server, "198.18.1.2");
    EXPECT_EQ(lease.lifetime, 3600u);
    // "12x" is rejected whole, not read as 12.
    EXPECT_EQ(ParseKeyValueLease("LIFETIME=12x\nSERVER_ADDRESS=").lifetime, 0u);
}
