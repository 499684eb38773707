// N sequential echoes to ::1 through one TICMP6 against `ping -6 -A -c N -q ::1`, and the same for
// IPv4 (TICMP to 127.0.0.1 against `ping -4 -A ...`) in the same run. Prints the time per echo
// of each and their ratios; the goal is an IPv6 ratio no higher than the IPv4 one. Each figure
// is the best of five rounds, taken in turn, since the machine is shared.
//
//   icmp6_bench [N]      (default 2000)

#include "icmp/Icmp6.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Microseconds per echo of n echoes through one component; `ok` turns false if any failed.
template <class Icmp>
double oursPerEcho(const char* address, int n, bool& ok)
{
    Icmp icmp;
    icmp.setAddress(address);
    icmp.setTimeout(1000);
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        ok = icmp.Ping() == 1 && ok;
    return microsSince(start) / n;
}

double iputilsPerEcho(const char* family, const char* address, int n, bool& ok)
{
    const std::string count = std::to_string(n);
    const char* argv[] = {"ping", family, "-A", "-c", count.c_str(), "-q", address, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    int status = 0;
    const bool ran = posix_spawnp(&pid, "ping", &actions, nullptr, const_cast<char**>(argv), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double micros = microsSince(start) / n;
    posix_spawn_file_actions_destroy(&actions);
    ok = ran && ok;
    return micros;
}

struct Figures {
    double ours = 1e18, theirs = 1e18;
    bool ok = true;
};

template <class Icmp>
void round(Figures& f, const char* family, const char* address, int n)
{
    f.ours = std::min(f.ours, oursPerEcho<Icmp>(address, n, f.ok));
    f.theirs = std::min(f.theirs, iputilsPerEcho(family, address, n, f.ok));
}

void print(const char* what, const char* ours, const Figures& f, int n)
{
    std::printf("%s N=%d: %s %.2f us/echo, iputils ping %.2f us/echo, ratio %.2f%s\n", what, n, ours, f.ours,
                f.theirs, f.ours / f.theirs, f.ok ? "" : "  (some echoes failed)");
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: icmp6_bench [N]\n");
        return 2;
    }
    try {
        Figures v6, v4, warm;
        // Warm both up once so that neither pays for first loads in the measured rounds.
        round<TICMP6>(warm, "-6", "::1", 50);
        round<TICMP>(warm, "-4", "127.0.0.1", 50);
        for (int r = 0; r < 5; ++r) {
            round<TICMP6>(v6, "-6", "::1", n);
            round<TICMP>(v4, "-4", "127.0.0.1", n);
        }
        print("IPv6 ::1      ", "TICMP6", v6, n);
        print("IPv4 127.0.0.1", "TICMP ", v4, n);
        std::printf("IPv6 ratio / IPv4 ratio %.2f (goal: at most 1)\n", (v6.ours / v6.theirs) / (v4.ours / v4.theirs));
    } catch (const TICMPException& e) {
        std::fprintf(stderr, "icmp6_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
