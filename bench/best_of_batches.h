#pragma once
// Seconds per call of a benchmark's step, as the best of five batches: the machine is shared,
// and a busy moment is not the code's cost.

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace nk_bench {

// `f` is called `runs` times a batch; a step that takes an int gets the call's running number.
template <class F>
double SecondsPerRun(int runs, F&& f)
{
    using Clock = std::chrono::steady_clock;
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        const auto start = Clock::now();
        for (int i = 0; i < runs; ++i) {
            if constexpr (std::is_invocable_v<F&, int>)
                f(batch * runs + i);
            else
                f();
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / runs);
    }
    return best;
}

} // namespace nk_bench
