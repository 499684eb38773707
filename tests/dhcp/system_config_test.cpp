// The system's own configuration of DHCP, read from fixtures laid out as the real folders are.

#include "fixture_files.h"
#include "platform/dhcp/system_dhcp_config.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Points each source of configuration at its part of the fixture tree. The order of the networkd
// folders matters: etc stands before run, and the lan0 case expects the file in etc to win over
// one of the same name in run.
SystemConfigFolders FixtureFolders()
{
    const std::string base = FixturePath("system");
    SystemConfigFolders f;
    f.ifupdown = base + "/ifupdown/interfaces";
    f.networkManager = base + "/nm";
    f.networkd = {base + "/networkd/etc", base + "/networkd/run", base + "/networkd/lib"};
    f.dhcpcdConf = base + "/dhcpcd.conf";
    f.dhcpcdService = base + "/dhcpcd.service";
    f.networkdService = base + "/systemd-networkd.service";
    return f;
}

} // namespace

TEST(SystemDhcpConfig, WhichConfigurationClaimsEachInterface)
{
    using By = DhcpConfiguredBy;
    // Each row names an interface, the client expected to claim it and the rule that decides. None
    // covers both an interface that is configured without DHCPv4 and one whose client is told to
    // leave it alone.
    const struct {
        const char* name;
        By by;
        const char* why;
    } cases[] = {
        {"eth0", By::Ifupdown, "a file of interfaces.d, sourced by a glob"},
        {"wlan0", By::Ifupdown, "a folder's part, its stanza continued on the next line"},
        {"skipped0", By::Dhcpcd, "a part whose name has a dot is not sourced; dhcpcd takes the rest"},
        {"eth1", By::None, "static in ifupdown (the dhcp line is a comment), denied to dhcpcd"},
        {"enp1s0", By::NetworkManager, "a keyfile with method=auto for its interface-name"},
        {"veth-nm", By::None, "a keyfile with method=manual"},
        {"lan0", By::Networkd, "/etc's file hides /run's file of the same name"},
        {"eno1", By::Networkd, "a glob of Name="},
        {"veth6", By::None, "the first matching file enables only DHCPv6"},
        {"veth9", By::None, "the catch-all file is masked by a link to /dev/null"},
        {"dhcpcd-static0", By::None, "dhcpcd's block gives it a static address"},
    };
    const SystemConfigFolders folders = FixtureFolders();
    // One reading serves all rows, so the sources compete as they would on a single system:
    // skipped0 falls to dhcpcd only because ifupdown does not claim it.
    const SystemDhcpConfig config = SystemDhcpConfig::Read(folders);
    for (const auto& c : cases)
        EXPECT_EQ(config.configuredBy(c.name), c.by) << c.name << ": " << c.why;

    // Only the two service paths change, to files that do not exist, while the configuration files
    // stay as they were. The interfaces that dhcpcd and networkd claimed above must therefore lose
    // their claim through the missing service alone.
    SystemConfigFolders disabled = folders;
    disabled.dhcpcdService += ".missing";
    disabled.networkdService += ".missing";
    EXPECT_EQ(SystemDhcpConfig::Read(disabled).configuredBy("skipped0"), By::None) << "dhcpcd's service is not enabled";
    EXPECT_EQ(SystemDhcpConfig::Read(disabled).configuredBy("lan0"), By::None) << "networkd's service is not enabled";
    EXPECT_EQ(SystemDhcpConfig::Read(NoSystemConfig()).configuredBy("eth0"), By::None);
}

TEST(SystemDhcpConfig, IfupdownSourcingItselfStopsAtTheBound)
{
    // Everything but ifupdown is left out, so the answers can come only from the looping file.
    // Reading has to return, keep the stanza for loop0 and not claim a name such as other0.
    SystemConfigFolders looping = NoSystemConfig();
    looping.ifupdown = FixturePath("system/ifupdown-loop/interfaces");
    const SystemDhcpConfig config = SystemDhcpConfig::Read(looping);
    EXPECT_EQ(config.configuredBy("loop0"), DhcpConfiguredBy::Ifupdown);
    EXPECT_EQ(config.configuredBy("other0"), DhcpConfiguredBy::None);
}

TEST(SystemDhcpConfig, NetworkdFiles)
{
    // The result has three values: 1 when the file applies and turns on DHCPv4, 0 when it applies
    // but does not, and -1 when it does not apply to the name. An empty Name= drops the names
    // before it, so lan0 gives -1 and eth0 gives 1. A file without [Match] applies to any name,
    // and DHCP= counts only under [Network]. A match on Driver or Type gives -1, even beside a
    // fitting Name.
    const struct {
        const char* file;
        const char* name;
        int dhcp;
    } cases[] = {
        {"[Match]\nName=lan* eth0\n[Network]\nDHCP=yes\n", "eth0", 1},
        {"[Match]\nName=lan* eth0\n[Network]\nDHCP=yes\n", "wlan0", -1},
        {"[Match]\nName=!lan*\n[Network]\nDHCP=ipv4\n", "lan0", -1},
        {"[Match]\nName=!lan*\n[Network]\nDHCP=ipv4\n", "eth0", 1},
        {"[Match]\nName=lan0\nName=\nName=eth0\n[Network]\nDHCP=true\n", "lan0", -1},
        {"[Match]\nName=lan0\nName=\nName=eth0\n[Network]\nDHCP=true\n", "eth0", 1},
        {"[Network]\nDHCP=ipv6\n", "eth0", 0},
        {"[Network]\n# DHCP=yes\nAddress=198.18.2.9/24\n", "eth0", 0},
        {"[Network]\nDHCP=no\n[DHCPv4]\nDHCP=yes\n", "eth0", 0},
        {"[Match]\nName=eth0\nDriver=veth\n[Network]\nDHCP=yes\n", "eth0", -1},
        {"[Match]\nType=wlan\n[Network]\nDHCP=yes\n", "eth0", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkdFileUsesDhcp(c.file, c.name), c.dhcp) << c.file << c.name;
}

TEST(SystemDhcpConfig, NetworkManagerKeyfiles)
{
    // A keyfile counts only when interface-name under [connection] equals the name asked for: with
    // none given, or with the key in another section, the answer is false even for method=auto.
    const struct {
        const char* file;
        const char* name;
        bool dhcp;
    } cases[] = {
        {"[connection]\ninterface-name=eth0\n[ipv4]\nmethod=auto\n", "eth0", true},
        {"[connection]\ninterface-name=eth0\n[ipv4]\nmethod=auto\n", "eth1", false},
        {"[connection]\ninterface-name=eth0\n", "eth0", true}, // auto is the default
        {"[connection]\ninterface-name=eth0\n[ipv4]\nmethod=manual\n", "eth0", false},
        {"[connection]\nid=any\n[ipv4]\nmethod=auto\n", "eth0", false},
        {"[ethernet]\ninterface-name=eth0\n", "eth0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkManagerKeyfileUsesDhcp(c.file, c.name), c.dhcp) << c.file << c.name;
}

TEST(SystemDhcpConfig, DhcpcdConf)
{
    // An empty file means DHCP for every interface, and the rows take it away: by a deny pattern,
    // by an allow list that leaves the name out, or by static or nodhcp in the interface's own
    // block. Such a block touches only its own interface, so the static address of eth0 leaves
    // wlan0 true.
    const struct {
        const char* conf;
        const char* name;
        bool dhcp;
    } cases[] = {
        {"", "eth0", true},
        {"denyinterfaces eth*\n", "eth0", false},
        {"denyinterfaces eth*\n", "wlan0", true},
        {"allowinterfaces wlan*\n", "eth0", false},
        {"allowinterfaces wlan*\n", "wlan0", true},
        {"interface eth0\nstatic ip_address=198.18.2.9/24\n", "eth0", false},
        {"interface eth0\nstatic ip_address=198.18.2.9/24\n", "wlan0", true},
        {"interface eth0\nnodhcp\ninterface wlan0\n", "eth0", false},
        {"# denyinterfaces eth0\n", "eth0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DhcpcdConfUsesDhcp(c.conf, c.name), c.dhcp) << c.conf << c.name;
}
