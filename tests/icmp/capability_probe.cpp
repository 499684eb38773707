// Opens an ICMP socket and pings 127.0.0.1 as the program does, lowering CAP_NET_RAW first as
// its main does, and prints the effective capabilities of every thread at each step:
//
//   exec=<hex> start=<hex> open=<hex> after=<hex> permitted=<hex> kind=<raw|datagram|none> replied=<0|1>
//
// A test gives a copy of it the capability (setcap cap_net_raw+ep) and runs it as another user.

#include "platform/core/raw_capability.h"
#include "platform/icmpmodule/icmp_socket.h"

#include <arpa/inet.h>
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The bitwise OR of one field (CapEff, CapPrm) over all threads of this process.
unsigned long long capabilityField(const std::string& field)
{
    unsigned long long all = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return ~0ULL;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field + ":", 0) == 0)
                all |= std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    closedir(tasks);
    return all;
}

unsigned long long effective() { return capabilityField("CapEff"); }

} // namespace

int main()
{
    const unsigned long long atExec = effective();
    platform::LowerRawCapability();
    const unsigned long long atStart = effective();
    auto socket = nkicmp::EchoSocket::open();
    const unsigned long long atOpen = effective();
    bool replied = false;
    if (socket) {
        const char data[] = "capability probe";
        const nkicmp::EchoRequest request{inet_addr("127.0.0.1"), data, sizeof data, 64, 0, false, 2000};
        replied = socket->echo(request).replied;
    }
    std::printf("exec=%llx start=%llx open=%llx after=%llx permitted=%llx kind=%s replied=%d\n", atExec,
                atStart, atOpen, effective(), capabilityField("CapPrm"),
                !socket ? "none" : socket->datagram() ? "datagram" : "raw", replied ? 1 : 0);
    return 0;
}
