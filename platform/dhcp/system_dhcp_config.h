#pragma once
// Whether the system's own network configuration brings an interface up with DHCP, read from the
// files of ifupdown, NetworkManager, systemd-networkd and dhcpcd: an adapter configured so is a
// DHCP adapter even while no client runs for it. All of them are root's files; they are read with
// the bounded, link-refusing reader, and the folders are settings so tests point them at fixtures.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SystemConfigFolders {
    std::string ifupdown = "/etc/network/interfaces";
    std::string networkManager = "/etc/NetworkManager/system-connections";
    // In the order in which a file of one folder hides the file of the same name in the next.
    std::vector<std::string> networkd = {"/etc/systemd/network", "/run/systemd/network",
                                         "/usr/lib/systemd/network"};
    std::string dhcpcdConf = "/etc/dhcpcd.conf";
    // networkd's and dhcpcd's files say something only where their service is enabled: systemd
    // ships .network files of its own wherever it is installed.
    std::string networkdService = "/etc/systemd/system/multi-user.target.wants/systemd-networkd.service";
    std::string dhcpcdService = "/etc/systemd/system/multi-user.target.wants/dhcpcd.service";
};

enum class DhcpConfiguredBy { None, Ifupdown, NetworkManager, Networkd, Dhcpcd };

// The configuration files read once, so a snapshot of many adapters reads them once.
class SystemDhcpConfig {
public:
    static SystemDhcpConfig Read(const SystemConfigFolders& folders);
    // The first of ifupdown, NetworkManager, systemd-networkd and dhcpcd whose configuration has
    // the interface take its IPv4 address by DHCP.
    DhcpConfiguredBy configuredBy(const std::string& interfaceName) const;

private:
    std::string ifupdown_;                    // the interfaces file and all it sources, in order
    std::vector<std::string> networkManager_; // the keyfiles
    std::vector<std::string> networkd_;       // the .network files that count, in name order
    std::optional<std::string> dhcpcd_;       // dhcpcd.conf, where its service is enabled
};

// The parts, each over one file's text (ifupdown's over the file and all it sources).
bool IfupdownUsesDhcp(std::string_view interfaces, const std::string& interfaceName);
bool NetworkManagerKeyfileUsesDhcp(std::string_view keyfile, const std::string& interfaceName);
// -1: the .network file does not match the interface; else 1 when it enables DHCPv4, 0 when not.
int NetworkdFileUsesDhcp(std::string_view networkFile, const std::string& interfaceName);
bool DhcpcdConfUsesDhcp(std::string_view conf, const std::string& interfaceName);

} // namespace platform
