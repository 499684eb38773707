// Lease and resolver files that are empty, cut short or hostile: each parser and reader gives
// what it could read whole, never a half-read value, and never throws.

#include "platform/dhcp/dhclient_leases.h"
#include "platform/dhcp/dhcp_message.h"
#include "platform/dhcp/key_value_lease.h"
#include "platform/files/text_file.h"
#include "platform/iphelper/resolver_conf.h"
#include "tests/registry/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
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

// Someone else's file where a state file is expected: nothing blocks, nothing is taken whole
// beyond the bound, a link is followed only where one is expected.
TEST(BadStateFile, OnlyRegularFilesWithinTheBoundAreRead)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteFileBytes(dir.file("small"), "0123456789");
    {
        std::ofstream huge(dir.file("huge"));
        huge.seekp((1ll << 32) - 1); // 4 GiB, holed
        huge.put('x');
    }
    ::symlink(dir.file("small").c_str(), dir.file("link").c_str());
    ::symlink(fifo.c_str(), dir.file("link-to-fifo").c_str());

    const struct {
        const char* why;
        std::string path;
        std::size_t bound;
        FinalLink link;
        std::optional<std::string> bytes;
    } cases[] = {
        {"a regular file", dir.file("small"), 64, FinalLink::Refused, "0123456789"},
        {"exactly the bound", dir.file("small"), 10, FinalLink::Refused, "0123456789"},
        {"one byte over the bound", dir.file("small"), 9, FinalLink::Refused, std::nullopt},
        {"a huge file", dir.file("huge"), 4u << 20, FinalLink::Refused, std::nullopt},
        {"a FIFO with no writer", fifo, 64, FinalLink::Refused, std::nullopt},
        {"a link where none is expected", dir.file("link"), 64, FinalLink::Refused, std::nullopt},
        {"a link where one is expected", dir.file("link"), 64, FinalLink::Followed, "0123456789"},
        {"an expected link to a FIFO", dir.file("link-to-fifo"), 64, FinalLink::Followed, std::nullopt},
        {"an endless device", "/dev/zero", 100000, FinalLink::Refused, std::nullopt},
        {"a terminal device", "/dev/tty", 64, FinalLink::Followed, std::nullopt},
        {"a folder", dir.path(), 64, FinalLink::Refused, std::nullopt},
        {"a missing file", dir.file("missing"), 64, FinalLink::Refused, std::nullopt},
        {"a /proc file longer than the bound (its size says 0)", "/proc/self/status", 16, FinalLink::Refused,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A read that blocks would hang here: it runs on a thread, and writing to the FIFO frees it.
        auto read = std::async(std::launch::async, [&] { return ReadStateFile(c.path, c.bound, c.link); });
        if (read.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            ADD_FAILURE() << c.why << ": the read blocked";
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            ::close(fd);
        }
        const auto got = read.get();
        EXPECT_EQ(got ? std::optional<std::string>(got->bytes) : std::nullopt, c.bytes) << c.why;
    }
    EXPECT_NE(ReadTextFile("/proc/self/status", 64u << 10).find("Uid:"), std::string::npos);
    EXPECT_TRUE(ReadResolverConf("/dev/zero").nameServers.empty());
}
