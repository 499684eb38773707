// N sequential echoes to 127.0.0.1 through one TPing against `ping -A -c N -q 127.0.0.1`, then
// eight of each at once, then N echoes each through a TPing of its own as the ping workers do
// (opening a handle included). Prints the time per echo of both and their ratio (goal: at most
// 1.2 for the first two).
//
//   icmp_bench [N]      (default 2000)

#include "icmp/Ping.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

bool pingOnce(TPing& ping)
{
    ping.setAddress("127.0.0.1");
    ping.setTimeout(1000);
    return ping.Ping() == 1;
}

// Pings N times, through one component or a new one each time; false if any echo failed.
bool pingLoop(int n, bool freshComponents)
{
    TPing shared;
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        if (freshComponents) {
            TPing own;
            ok = pingOnce(own) && ok;
        } else {
            ok = pingOnce(shared) && ok;
        }
    }
    return ok;
}

pid_t startIputils(int n)
{
    const std::string count = std::to_string(n);
    const char* argv[] = {"ping", "-A", "-c", count.c_str(), "-q", "127.0.0.1", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ping", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool waitAll(const std::vector<pid_t>& pids)
{
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok;
}

// Microseconds per echo of `parallel` TPing threads, each pinging n times.
double oursPerEcho(int n, int parallel, bool fresh, bool& ok)
{
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    std::vector<char> results(std::size_t(parallel), 0);
    for (int t = 0; t < parallel; ++t)
        threads.emplace_back([&, t] { results[std::size_t(t)] = pingLoop(n, fresh); });
    for (auto& t : threads)
        t.join();
    for (char r : results)
        ok = ok && r;
    return microsSince(start) / n;
}

double iputilsPerEcho(int n, int parallel, bool& ok)
{
    const auto start = Clock::now();
    std::vector<pid_t> pids;
    for (int t = 0; t < parallel; ++t)
        pids.push_back(startIputils(n));
    ok = waitAll(pids) && ok;
    return microsSince(start) / n;
}

void report(const char* what, int n, int parallel, bool fresh = false)
{
    bool ok = true;
    // Warm both up once so that neither pays for first loads in the measured run.
    oursPerEcho(50, parallel, fresh, ok);
    iputilsPerEcho(50, parallel, ok);
    const double ours = oursPerEcho(n, parallel, fresh, ok);
    const double theirs = iputilsPerEcho(n, parallel, ok);
    std::printf("%-10s N=%d x%d: TPing %.2f us/echo, iputils ping %.2f us/echo, ratio %.2f%s\n", what, n,
                parallel, ours, theirs, ours / theirs, ok ? "" : "  (some echoes failed)");
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: icmp_bench [N]\n");
        return 2;
    }
    try {
        report("sequential", n, 1);
        report("eight-way", n, 8);
        report("per-worker", n, 1, true);
    } catch (const TICMPException& e) {
        std::fprintf(stderr, "icmp_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
