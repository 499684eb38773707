// Starts as the program does (CAP_NET_RAW lowered, raw sockets of both families opened where ping
// sockets are not allowed, the capability then given up) and pings 127.0.0.1 and ::1, first once,
// then from eight threads at once, three echoes each with data of their own. Prints the
// capabilities of every thread at each step, whether code in the process can still raise
// CAP_NET_RAW, and what the echoes gave:
//
//   exec=<hex> start=<hex> open=<hex> after=<hex> permitted=<hex> raised=<0|1> nonewprivs=<0|1>
//   kind=<raw|datagram|none> replied=<0|1> own=<echoes that came back with their own data>
//   kind6=<raw|datagram|none> replied6=<0|1> own6=<the same over IPv6>
//
// A test gives a copy of it the capability (setcap cap_net_raw+ep) and runs it as another user.

#include "platform/core/raw_capability.h"
#include "platform/core/raw_sockets.h"
#include "platform/icmpmodule/icmp6_socket.h"
#include "platform/icmpmodule/icmp_socket.h"
#include "platform/icmpmodule/raw_socket_pool.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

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

constexpr int kWorkers = 8;
constexpr int kRounds = 3; // more echoes than raw sockets are opened at start: each goes back

// One echo through a handle of its own: whether it came back with its data.
bool echo4(const std::string& data)
{
    const auto socket = nkicmp::EchoSocket::open();
    const nkicmp::EchoRequest request{inet_addr("127.0.0.1"), data.data(), data.size(), 64, 0, false, 2000};
    const nkicmp::EchoResult result = socket ? socket->echo(request) : nkicmp::EchoResult{};
    return result.replied && std::string(result.data.begin(), result.data.end()) == data;
}

sockaddr_in6 loopback6()
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    return a;
}

bool echo6(const std::string& data)
{
    const auto socket = nkicmp::Echo6Socket::open();
    const nkicmp::Echo6Request request{loopback6(), nullptr, data.data(), data.size(), 64, 0, false, 2000};
    const nkicmp::Echo6Result result = socket ? socket->echo(request) : nkicmp::Echo6Result{};
    return result.replied && std::string(result.data.begin(), result.data.end()) == data;
}

// Echoes that came back with the data their own handle sent, all workers starting together.
int ownReplies(bool (*echo)(const std::string&))
{
    std::atomic<int> own{0};
    std::latch start(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round)
                if (echo("worker " + std::to_string(w) + " round " + std::to_string(round)))
                    ++own;
        });
    for (std::thread& t : workers)
        t.join();
    return own;
}

template <class Socket>
const char* kindOf(const Socket& socket)
{
    return !socket ? "none" : socket->datagram() ? "datagram" : "raw";
}

} // namespace

int main()
{
    const unsigned long long atExec = effective();
    platform::LowerRawCapability();
    platform::OpenRawSocketsThenDropCapability();
    const std::vector<int> raw = platform::TakeRawSocketsOpenedAtStart();
    nkicmp::RawSocketPool::instance().adopt(raw.data(), int(raw.size()));
    const std::vector<int> raw6 = platform::TakeRaw6SocketsOpenedAtStart();
    nkicmp::RawSocketPool::instance6().adopt(raw6.data(), int(raw6.size()));
    const unsigned long long atStart = effective();
    auto socket = nkicmp::EchoSocket::open();
    auto socket6 = nkicmp::Echo6Socket::open();
    const unsigned long long atOpen = effective();
    const char* kind = kindOf(socket);
    const char* kind6 = kindOf(socket6);
    socket.reset();
    socket6.reset();
    const bool replied = echo4("capability probe");
    const bool replied6 = echo6("capability probe");
    const int own = ownReplies(echo4);
    const int own6 = ownReplies(echo6);
    bool raised = false;
    {
        // What code run in the process later would try.
        const platform::RawCapabilityRaised attempt;
        raised = platform::HasEffectiveCapability(CAP_NET_RAW);
    }
    std::printf("exec=%llx start=%llx open=%llx after=%llx permitted=%llx raised=%d nonewprivs=%d kind=%s "
                "replied=%d own=%d kind6=%s replied6=%d own6=%d\n",
                atExec, atStart, atOpen, effective(), capabilityField("CapPrm"), raised ? 1 : 0,
                prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0), kind, replied ? 1 : 0, own, kind6, replied6 ? 1 : 0, own6);
    return 0;
}
