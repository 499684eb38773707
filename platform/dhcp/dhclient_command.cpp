/*
 * Reads a running dhclient's argument list into a DhclientCommand and builds new argument lists
 * from it. Parsing sorts the words into pid file, lease file, interfaces and settings to repeat;
 * release, renew and restart then put the program, a mode and those settings before the interface
 * names. The functions only handle strings: running the result and checking the files it names is
 * up to the caller.
 */
#include "platform/dhcp/dhclient_command.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace platform {

namespace {

// Options that take a value, and which of them control commands repeat.
constexpr std::array<std::string_view, 14> kWithValue = {
    "-p", "-D", "-s", "-cf", "-df", "-lf", "-pf", "-sf", "-e", "-4o6", "-g",
    "--dad-wait-time", "--prefix-len-hint", "--decline-wait-time"};
// -pf is absent because withSettings writes it from pidFile; listed here too, it would be passed
// twice and a release could not drop it.
constexpr std::array<std::string_view, 8> kRepeated = {"-p", "-D", "-s", "-cf", "-df", "-lf", "-sf", "-e"};
// Flags that shape the client's identity (its DUID-based client identifier) or its pid file: a
// release must carry the identifier the lease was bound with, or the server keeps the lease.
constexpr std::array<std::string_view, 3> kRepeatedFlags = {"-i", "-I", "--no-pid"};
// Modes after which the process is not a daemon holding a lease.
constexpr std::array<std::string_view, 6> kNotDaemon = {"-r", "-x", "-6", "--version", "-h", "--help"};

template <class Table>
bool contains(const Table& table, std::string_view word)
{
    return std::find(table.begin(), table.end(), word) != table.end();
}

std::vector<std::string> withSettings(const DhclientCommand& c, const std::string& program,
                                      const char* mode)
{
    // The parser drops a client's own -4, so it is put back here for every mode.
    std::vector<std::string> argv{program, mode, "-4"};
    if (!c.pidFile.empty()) {
        argv.push_back("-pf");
        argv.push_back(c.pidFile);
    }
    argv.insert(argv.end(), c.settings.begin(), c.settings.end());
    return argv;
}

} // namespace

bool DhclientCommand::manages(const std::string& interfaceName) const
{
    // An empty list means every interface, so such a daemon matches whatever name is asked for; a
    // command that is no daemon matches none.
    return daemon && (interfaces.empty() ||
                      std::find(interfaces.begin(), interfaces.end(), interfaceName) != interfaces.end());
}

DhclientCommand ParseDhclientCommand(const std::vector<std::string>& argv)
{
    DhclientCommand c;
    if (argv.empty())
        return c;
    c.program = argv[0];
    c.daemon = true;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (contains(kNotDaemon, a))
            c.daemon = false;
        // The value is consumed together with its option, so it is never taken for an interface or
        // a mode. "dhclient -4 -pf /run/a.pid -lf /b eth0" gives pidFile /run/a.pid, settings
        // {-lf, /b} and interfaces {eth0}.
        if (contains(kWithValue, a)) {
            if (i + 1 >= argv.size()) {
                c.daemon = false; // it would not have started
                break;
            }
            const std::string& value = argv[++i];
            if (a == "-pf")
                c.pidFile = value;
            // -lf goes into leaseFile for reading and into settings for repeating. Code that
            // changes leaseFile later must add the option to settings as well, or the commands
            // will not carry it.
            if (a == "-lf")
                c.leaseFile = value;
            if (contains(kRepeated, a)) {
                c.settings.push_back(a);
                c.settings.push_back(value);
            }
        } else if (contains(kRepeatedFlags, a)) {
            c.settings.push_back(a);
        } else if (!a.empty() && a[0] != '-') {
            c.interfaces.push_back(a);
        }
    }
    return c;
}

std::string DhclientLeaseFile(const DhclientCommand& command)
{
    return command.leaseFile.empty() ? "/var/lib/dhcp/dhclient.leases" : command.leaseFile;
}

std::vector<std::string> DhclientReleaseCommand(const DhclientCommand& c, const std::string& program,
                                                const std::string& interfaceName, bool pidFileIsOurs)
{
    DhclientCommand copy = c;
    if (!pidFileIsOurs)
        copy.pidFile.clear();
    std::vector<std::string> argv = withSettings(copy, program, "-r");
    // The client may have been started with --no-pid, which settings then already holds; the
    // search keeps it from appearing twice.
    if (!pidFileIsOurs && std::find(argv.begin(), argv.end(), "--no-pid") == argv.end())
        argv.push_back("--no-pid");
    // Only the released interface is named, even when the client served several.
    argv.push_back(interfaceName);
    return argv;
}

std::vector<std::string> DhclientRenewCommand(const DhclientCommand& c, const std::string& program)
{
    std::vector<std::string> argv = withSettings(c, program, "-1");
    // With no interfaces the command ends after its options, and dhclient again takes every
    // broadcast interface.
    argv.insert(argv.end(), c.interfaces.begin(), c.interfaces.end());
    return argv;
}

std::vector<std::string> DhclientRestartCommand(const DhclientCommand& c, const std::string& program)
{
    std::vector<std::string> argv = withSettings(c, program, "-nw");
    argv.insert(argv.end(), c.interfaces.begin(), c.interfaces.end());
    return argv;
}

std::vector<std::string> IfupdownDhclientCommand(const std::string& interfaceName, const std::string& leaseFolder)
{
    // Each file name carries the interface, so clients of two interfaces share no files: eth0 gets
    // /run/dhclient.eth0.pid and dhclient.eth0.leases in the folder, which is passed without a
    // trailing slash.
    return {"/sbin/dhclient", "-4", "-v", "-i", "-pf", "/run/dhclient." + interfaceName + ".pid",
            "-lf", leaseFolder + "/dhclient." + interfaceName + ".leases", "-I",
            "-df", leaseFolder + "/dhclient6." + interfaceName + ".leases", interfaceName};
}

} // namespace platform
