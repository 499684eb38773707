#pragma once
// ISC dhclient's command line: which interfaces a running dhclient manages and with which files,
// and the control commands that act on it with those same files (never the machine's defaults).

#include <string>
#include <vector>

namespace platform {

struct DhclientCommand {
    bool daemon = false;               // an IPv4 client that stays running (not -r, -x, -6, ...)
    std::string program;               // argv[0]
    std::string pidFile, leaseFile;    // empty when the defaults are used
    std::vector<std::string> settings; // options that control commands must repeat (-lf, -sf, ...)
    std::vector<std::string> interfaces; // empty: every broadcast interface

    bool manages(const std::string& interfaceName) const;
};

DhclientCommand ParseDhclientCommand(const std::vector<std::string>& argv);

// The lease file a client reads: its -lf, else the distribution's default.
std::string DhclientLeaseFile(const DhclientCommand& command);

// "dhclient -r" for one interface. With pidFileIsOurs false the client was already stopped by its
// pid, and the command must not touch a pid file that may name another namespace's client.
std::vector<std::string> DhclientReleaseCommand(const DhclientCommand& command, const std::string& program,
                                                const std::string& interfaceName, bool pidFileIsOurs);
// One attempt to bind ("-1": exit code 2 when no server answers), for the client's interfaces.
std::vector<std::string> DhclientRenewCommand(const DhclientCommand& command, const std::string& program);
// The client started again as a daemon that keeps trying in the background.
std::vector<std::string> DhclientRestartCommand(const DhclientCommand& command, const std::string& program);

// The dhclient that Debian's ifupdown starts for an "inet dhcp" interface, leases in `leaseFolder`.
std::vector<std::string> IfupdownDhclientCommand(const std::string& interfaceName, const std::string& leaseFolder);

} // namespace platform
