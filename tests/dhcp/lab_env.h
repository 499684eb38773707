#pragma once
// What a lab test needs from the lab (scripts/lab.sh run): its variables, the PC's addresses and
// the DHCP server's lease table, and the lab's own control of its DHCP server.

#include "platform/dhcp/process_runner.h"
#include "platform/dhcp/text_file.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ifaddrs.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lab {

inline std::string Var(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Every lab test starts with this: outside the lab it says why it cannot run.
#define NK_REQUIRE_LAB()                                                                               \
    do {                                                                                               \
        if (lab::Var("NK_LAB_ID").empty())                                                            \
            GTEST_SKIP() << "skipped: needs the network lab (scripts/lab.sh run)";                     \
    } while (0)

// The first IPv4 address of an interface, empty when it has none.
inline std::string Ipv4Of(const std::string& ifname)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && ifname == a->ifa_name) {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            return text;
        }
    }
    return {};
}

// Whether dnsmasq's lease table holds an address.
inline bool ServerHoldsLease(const std::string& address)
{
    return platform::ReadTextFile(Var("NK_LAB_DNSMASQ_LEASES")).find(" " + address + " ") != std::string::npos;
}

// Waits for a condition that another process brings about, at most `seconds`.
template <class Condition>
bool Eventually(Condition condition, int seconds = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// "stop-dhcp" or "start-dhcp" through the lab's own script.
inline bool DhcpServer(const char* action)
{
    const std::string script = Var("NK_SOURCE_DIR") + "/scripts/lab.sh";
    return platform::ProcessRunner::real()
        .run({script, "ctl", Var("NK_LAB_ID"), action}, std::chrono::seconds(30), true)
        .succeeded();
}

// The lab's own dhclient, as lab.sh starts it; its pid file names the running one.
inline std::vector<std::string> LabDhclientCommand()
{
    const std::string dir = Var("NK_LAB_DIR");
    return {"dhclient", "-4", "-v", "-pf", dir + "/dhclient.pid", "-lf", dir + "/dhclient.leases",
            "-sf", dir + "/dhclient-script", Var("NK_LAB_DHCP_IF")};
}

inline int LabDhclientPid()
{
    return std::atoi(platform::ReadTextFile(Var("NK_LAB_DIR") + "/dhclient.pid", 64).c_str());
}

// Stops the lab's dhclient (SIGTERM: it keeps the address) and starts it again; processes
// started before then come before it in the process list. True once it is bound again.
inline bool RestartLabDhclient()
{
    const int pid = LabDhclientPid();
    if (pid > 0 && ::kill(pid, SIGTERM) == 0 && !Eventually([&] { return ::kill(pid, 0) != 0; }))
        return false;
    return platform::ProcessRunner::real().run(LabDhclientCommand(), std::chrono::seconds(30), false).succeeded();
}

// The machine's default dhclient files: what a test's commands create there is removed again,
// and the test says whether anything was written.
class DefaultFiles {
public:
    DefaultFiles()
    {
        for (const char* p : kPaths)
            before_.push_back(state(p));
    }
    ~DefaultFiles()
    {
        for (std::size_t i = 0; i < std::size(kPaths); ++i)
            if (before_[i].empty())
                ::unlink(kPaths[i]);
    }
    bool unchanged() const
    {
        for (std::size_t i = 0; i < std::size(kPaths); ++i)
            if (state(kPaths[i]) != before_[i])
                return false;
        return true;
    }

private:
    static constexpr const char* kPaths[] = {"/run/dhclient.pid", "/var/lib/dhcp/dhclient.leases"};
    static std::string state(const char* path)
    {
        struct stat st {};
        if (::lstat(path, &st) != 0)
            return {};
        return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    std::vector<std::string> before_;
};

} // namespace lab
