// Refresh of the configuration snapshot with 1, 100 and 1,000 extra interfaces in the lab's PC
// namespace, against `ip -4 -o addr show` plus `ip -4 route show default` in the same run.
// Prints the time per refresh of each and their ratio; the cost per interface shows whether it
// grows linearly. Needs root (the lab); started outside it, it runs itself through lab.sh.
#include "bench/testpass/lab_bench.h"
#include "netconfig/conIPConfig.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void runQuiet(const char* const* argv)
{
    std::fflush(stdout); // the child must not print what the parent has buffered
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// Tap devices, each up with an address of its own: the kernel here has no dummy device.
void addInterfaces(int from, int to)
{
    if (from >= to)
        return;
    const std::string batch = "/tmp/nk-refresh-bench.batch";
    FILE* f = std::fopen(batch.c_str(), "w");
    for (int i = from; i < to; ++i)
        std::fprintf(f, "tuntap add dev nkb%d mode tap\naddr add 198.19.%d.%d/32 dev nkb%d\nlink set nkb%d up\n",
                     i, i / 250, i % 250 + 1, i, i);
    std::fclose(f);
    const char* argv[] = {"/usr/sbin/ip", "-batch", batch.c_str(), nullptr};
    runQuiet(argv);
    std::remove(batch.c_str());
}

template <class F>
double secondsPerRun(int runs, F&& f)
{
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
        f();
    return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

} // namespace

int main(int, char** argv)
{
    nk_bench::EnterLab(argv);
    const char* addr[] = {"/usr/sbin/ip", "-4", "-o", "addr", "show", nullptr};
    const char* route[] = {"/usr/sbin/ip", "-4", "route", "show", "default", nullptr};
    std::printf("%-12s %14s %14s %8s %16s\n", "interfaces", "Refresh (ms)", "ip x2 (ms)", "ratio", "Refresh/if (us)");
    int present = 0;
    double worst = 0;
    for (const int extra : {1, 100, 1000}) {
        addInterfaces(present, extra);
        present = extra;
        const int runs = extra >= 1000 ? 10 : 40;
        TconIPConfig config;
        config.Refresh(); // warm: the first read also loads the resolver and DHCP client state
        const double ours = secondsPerRun(runs, [&] { config.Refresh(); });
        const double ip = secondsPerRun(runs, [&] { runQuiet(addr); runQuiet(route); });
        const double ratio = ours / ip;
        worst = std::max(worst, ratio);
        std::printf("%-12d %14.3f %14.3f %8.2f %16.2f\n", config.AdapterCount(), ours * 1e3, ip * 1e3, ratio,
                    ours * 1e6 / config.AdapterCount());
    }
    std::printf("refresh against ip: worst ratio %.2f (goal: at most 1.00 at 1,000 interfaces)\n", worst);
    return 0;
}
