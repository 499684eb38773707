// TICMP6 without a network: its construction against a fake module, and the address texts it
// reads and writes.

#include "icmp/Icmp6.h"
#include "tests/support/fake_icmp_module.h"

#include <gtest/gtest.h>

#include <net/if.h>

using namespace nk_test;
using namespace platform;

namespace {

// The fake module has only the IPv4 entry points, as a module older than IPv6 echoes would.
TEST(Icmp6Client, ConstructionFailsWithTicmpsTextsAndReleasesTheModule)
{
    // A module that never loaded has nothing to free (0, 0); one that loaded but lacks a function
    // must be freed exactly once (1, 1), although the constructor throws and no destructor of
    // TICMP6 runs.
    const struct {
        bool missing;
        const char* text;
        DWORD code;
        int loaded, freed;
    } cases[] = {
        {true, "Unable to register icmp.dll", ERROR_MOD_NOT_FOUND, 0, 0},
        {false, "Error loading dll functions", ERROR_PROC_NOT_FOUND, 1, 1},
    };
    // A new fake for each case starts the counters at zero.
    for (const auto& c : cases) {
        FakeIcmpModule module;
        module.missing = c.missing;
        try {
            TICMP6 icmp;
            ADD_FAILURE() << "constructed";
        } catch (const TICMPException& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.ErrorCode(), c.code);
        }
        EXPECT_EQ(module.loaded, c.loaded) << c.text;
        EXPECT_EQ(module.freed, c.freed) << c.text;
        EXPECT_EQ(module.handlesOpen, 0) << c.text;
    }
}

TEST(Icmp6Client, AddressTextsParseWithTheirInterface)
{
    // Index 0 means no interface. Without this check, a missing lo would make the expected scope
    // 0, the same as for an address with no interface at all.
    const unsigned lo = if_nametoindex("lo");
    ASSERT_NE(lo, 0u);
    const struct {
        std::string text;
        bool valid;
        unsigned scope;
    } cases[] = {
        {"::1", true, 0},
        {"2001:db8::5", true, 0},
        {"fe80::1%lo", true, lo},
        {"fe80::1%" + std::to_string(lo), true, lo},
        {"fe80::1", true, 0}, // parsed; the echo says that the interface is missing
        {"fe80::1%", false, 0},
        {"fe80::1%nosuchinterface0", false, 0},
        {"fe80::1%" + std::string(40, '1'), false, 0},
        {"fe80::1%4294967297", false, 0}, // 2^32 + 1, not interface 1
        {"192.0.2.1", false, 0},
        {"2001:db8::5::6", false, 0},
        {"", false, 0},
    };
    // The 40-digit scope is too long even for 64 bits, while 4294967297 cut to 32 bits would
    // become 1, so a parser that converts without a range check fails here.
    for (const auto& c : cases) {
        sockaddr_in6 a;
        EXPECT_EQ(ParseIpv6Address(c.text, a), c.valid) << c.text;
        // The address starts uninitialised, so its fields are compared only after a successful
        // parse.
        if (c.valid) {
            EXPECT_EQ(a.sin6_family, AF_INET6) << c.text;
            EXPECT_EQ(a.sin6_scope_id, c.scope) << c.text;
        }
    }
}

TEST(Icmp6Client, ReplyAddressesReadBackWithTheLinkOfALinkLocalOne)
{
    // The scope is expected as a number, not an interface name, and only where it is not 0:
    // fe80::1 with scope 1 reads fe80::1%1.
    const struct {
        const char* parsed;
        std::string text;
    } cases[] = {{"2001:db8::5", "2001:db8::5"}, {"::1", "::1"}, {"fe80::1%1", "fe80::1%1"}};
    for (const auto& c : cases) {
        sockaddr_in6 a;
        ASSERT_TRUE(ParseIpv6Address(c.parsed, a)) << c.parsed;
        IPV6_ADDRESS_EX reported{};
        // Copied as raw bytes, so the address stays in network order whatever the element type of
        // the reported array.
        std::memcpy(reported.sin6_addr, a.sin6_addr.s6_addr, sizeof reported.sin6_addr);
        reported.sin6_scope_id = a.sin6_scope_id;
        EXPECT_EQ(Ipv6AddressText(reported), c.text);
    }
}

} // namespace
