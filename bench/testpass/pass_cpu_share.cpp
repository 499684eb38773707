// CPU time of the whole program during a pass whose rows time out, against the pass's wall
// time. Goal: under 2 % of one core. Row 1 (loopback) cannot be made silent; rows 2 to 8 sit in
// the range the lab's gateway drops.

#include "bench/testpass/lab_bench.h"

#include <cstdio>
#include <sys/resource.h>

namespace {

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    nk_bench::EnterLab(argv);
    const auto app = nk_bench::StartApplication(argc, argv);

    std::array<QString, 9> fields;
    for (int row = 2; row <= 8; ++row)
        fields[row] = QStringLiteral("198.18.9.%1").arg(row);
    auto w = nk_bench::PassWindow(fields, 5000);

    const double cpu0 = processCpuSeconds();
    const double start = nk_bench::MonotonicSeconds();
    w->actTestExecute();
    const double wall = nk_bench::MonotonicSeconds() - start;
    const double cpu = processCpuSeconds() - cpu0;
    const int failed = nk_bench::CellsIn(*w, psFailed);
    if (failed != 21) {
        std::fprintf(stderr, "%d of 21 cells timed out; no figure\n", failed);
        return 1;
    }
    std::printf("pass: %.3f s wall, %.4f s CPU\n", wall, cpu);
    std::printf("program CPU time / pass wall time: %.4f (goal < 0.02)\n", cpu / wall);
    return 0;
}
