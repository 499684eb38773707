/*
 * Exercises text handling without starting a client: argument bytes are split, dhclient arguments
 * are parsed into a description, and release, renew and restart commands are built from that
 * description and compared as argument lists. An option lost or misread in parsing therefore also
 * shows up in the built commands. The last tests take interface names through fixed char16_t
 * arrays and back, where the bytes must return unchanged and the array size must hold.
 */
#include "platform/core/code_page.h"
#include "platform/dhcp/dhclient_command.h"
#include "platform/processes/process_table.h"

#include <gtest/gtest.h>

using namespace platform;
using Args = std::vector<std::string>;

TEST(CommandLine, SplitsProcCmdlineBytes)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs; a plain literal would end at the first one. The final
    // NUL closes "lan0" and adds no empty fourth argument.
    EXPECT_EQ(SplitCommandLine("dhclient\0-4\0lan0\0"s), (Args{"dhclient", "-4", "lan0"}));
    // Without a NUL the text stays one argument, spaces included.
    EXPECT_EQ(SplitCommandLine("dhcpcd: lan0 [ip4]"s), (Args{"dhcpcd: lan0 [ip4]"}));
    EXPECT_EQ(SplitCommandLine("a\0\0b\0"s), (Args{"a", "", "b"}));
    EXPECT_TRUE(SplitCommandLine("").empty());
}

TEST(DhclientCommandLine, FilesInterfacesAndMode)
{
    // Values such as the script path and A=1 must be consumed with their options, or they would be
    // taken for interfaces.
    const auto c = ParseDhclientCommand({"/sbin/dhclient", "-4", "-v", "-pf", "/run/lab/d.pid", "-lf",
                                         "/run/lab/d.leases", "-sf", "/run/lab/script", "-e", "A=1", "lan0"});
    EXPECT_TRUE(c.daemon);
    EXPECT_EQ(c.pidFile, "/run/lab/d.pid");
    EXPECT_EQ(c.leaseFile, "/run/lab/d.leases");
    EXPECT_EQ(c.interfaces, Args{"lan0"});
    EXPECT_TRUE(c.manages("lan0"));
    EXPECT_FALSE(c.manages("lan1"));
    EXPECT_FALSE(c.manages("Lan0"));

    EXPECT_TRUE(ParseDhclientCommand({"dhclient"}).manages("anything")); // every interface
    EXPECT_FALSE(ParseDhclientCommand({"dhclient", "-r", "lan0"}).daemon);
    EXPECT_FALSE(ParseDhclientCommand({"dhclient", "-6", "lan0"}).daemon);
    // An option whose value is absent leaves the command unaccepted as a daemon.
    EXPECT_FALSE(ParseDhclientCommand({"dhclient", "-lf"}).daemon);
    EXPECT_EQ(DhclientLeaseFile(ParseDhclientCommand({"dhclient", "eth0"})), "/var/lib/dhcp/dhclient.leases");
}

TEST(DhclientCommandLine, ControlCommandsKeepTheClientIdentity)
{
    // As ifupdown starts it: -i and -I make the client identifier DUID-based.
    const auto c = ParseDhclientCommand({"/sbin/dhclient", "-4", "-v", "-i", "-pf", "/run/dhclient.eth0.pid", "-lf",
                                         "/var/lib/dhcp/dhclient.eth0.leases", "-I", "-df",
                                         "/var/lib/dhcp/dhclient6.eth0.leases", "eth0"});
    // -v is dropped, and -pf moves ahead of -i.
    EXPECT_EQ(DhclientReleaseCommand(c, "/sbin/dhclient", "eth0", true),
              (Args{"/sbin/dhclient", "-r", "-4", "-pf", "/run/dhclient.eth0.pid", "-i", "-lf",
                    "/var/lib/dhcp/dhclient.eth0.leases", "-I", "-df", "/var/lib/dhcp/dhclient6.eth0.leases", "eth0"}));
}

TEST(DhclientCommandLine, ControlCommandsRepeatTheClientsOwnFiles)
{
    const auto c = ParseDhclientCommand({"dhclient", "-4", "-v", "-nw", "-pf", "/p", "-lf", "/l", "-sf", "/s",
                                         "-cf", "/c", "lan0"});
    EXPECT_EQ(DhclientReleaseCommand(c, "/usr/sbin/dhclient", "lan0", true),
              (Args{"/usr/sbin/dhclient", "-r", "-4", "-pf", "/p", "-lf", "/l", "-sf", "/s", "-cf", "/c", "lan0"}));
    // With false, the -pf pair gives way to --no-pid.
    EXPECT_EQ(DhclientReleaseCommand(c, "/usr/sbin/dhclient", "lan0", false),
              (Args{"/usr/sbin/dhclient", "-r", "-4", "-lf", "/l", "-sf", "/s", "-cf", "/c", "--no-pid", "lan0"}));
    // -1 replaces -r, the client's own -nw is not repeated, and the interface comes from c.
    EXPECT_EQ(DhclientRenewCommand(c, "/usr/sbin/dhclient"),
              (Args{"/usr/sbin/dhclient", "-1", "-4", "-pf", "/p", "-lf", "/l", "-sf", "/s", "-cf", "/c", "lan0"}));
    EXPECT_EQ(DhclientRestartCommand(c, "/usr/sbin/dhclient"),
              (Args{"/usr/sbin/dhclient", "-nw", "-4", "-pf", "/p", "-lf", "/l", "-sf", "/s", "-cf", "/c", "lan0"}));
}

TEST(CodePage, InterfaceNamesSurviveTheWideTable)
{
    // Includes invalid UTF-8 bytes and a character needing two UTF-16 units.
    const std::string names[] = {"lan0", "{lan0}", "a{b", "wlp0s20f3", "caf\xC3\xA9", "bad\xFF\xC3",
                                 "\xF0\x9F\x90\xA6x"};
    for (const auto& name : names) {
        char16_t wide[128];
        CodePageToWide(name, wide, 128);
        EXPECT_EQ(WideToCodePage(wide, 128), name);
    }
    char16_t wide[128];
    CodePageToWide("caf\xC3\xA9", wide, 128);
    // Units 0 to 2 hold "caf"; the two bytes C3 A9 become one unit.
    EXPECT_EQ(wide[3], u'\u00E9');
}

TEST(CodePage, NeverPastTheArrays)
{
    char16_t small[4];
    // Four units hold three characters and the terminator.
    CodePageToWide("abcdef", small, 4);
    EXPECT_EQ(std::u16string(small), u"abc");
    const char16_t noNul[3] = {u'a', u'b', u'c'};
    // With no terminator, the count alone ends the read.
    EXPECT_EQ(WideToCodePage(noNul, 3), "abc");
}
