// Wall time of a pass whose eight rows all reply at once, against the schedule's floor of
// 24 starts x 125 ms = 3.0 s. Goal: a ratio within 1.03.

#include "bench/testpass/lab_bench.h"
#include "tests/support/lab_env.h"

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    nk_bench::EnterLab(argv);
    const auto app = nk_bench::StartApplication(argc, argv);

    using nk_test::LabText;
    // Eight distinct addresses that answer within the lab: its own, its neighbours', loopback.
    auto w = nk_bench::PassWindow({"", "", LabText("NK_LAB_PC_ADDR"), "127.0.0.2", LabText("NK_LAB_GATEWAY"),
                                   LabText("NK_LAB_DNS1"), "198.18.2.10", "198.18.2.1", "127.0.0.3"},
                                  5000);
    const double floorSeconds = 24 * 0.125;
    std::vector<double> ratios;
    for (int run = 0; run < 3; ++run) {
        const double start = nk_bench::MonotonicSeconds();
        w->actTestExecute();
        const double wall = nk_bench::MonotonicSeconds() - start;
        const int replied = nk_bench::CellsIn(*w, psReplied);
        if (replied != 24) {
            std::fprintf(stderr, "pass %d: %d of 24 cells replied; no figure\n", run + 1, replied);
            return 1;
        }
        ratios.push_back(wall / floorSeconds);
        std::printf("pass %d: %.3f s\n", run + 1, wall);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("pass wall time / (24 x 125 ms): %.4f (median of 3; goal <= 1.03)\n", ratios[1]);
    return 0;
}
