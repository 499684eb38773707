/*
 * Reads the process's own memory, descriptor and thread figures from /proc and judges a series by
 * comparing the means at its two ends. A figure that cannot be read comes out as 0, not as an
 * error.
 */
#include "tests/soak/process_sample.h"

#include <filesystem>
#include <fstream>
#include <numeric>

namespace nk_soak {

namespace {

long entriesIn(const char* folder)
{
    std::error_code ec;
    long n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        // Drops the rest of the line, so the next word read is again a key and not a value.
        status.ignore(4096, '\n');
    }
    return 0;
}

double mean(std::vector<double>::const_iterator from, std::vector<double>::const_iterator to)
{
    return from == to ? 0.0 : std::accumulate(from, to, 0.0) / static_cast<double>(to - from);
}

} // namespace

ProcessSample SampleSelf()
{
    ProcessSample s;
    s.rssKb = residentKb();
    // The directory iterator's own descriptor is counted too, the same in every sample.
    s.descriptors = entriesIn("/proc/self/fd");
    s.threads = entriesIn("/proc/self/task");
    return s;
}

GrowthVerdict Growth(const std::vector<double>& series, double allowance)
{
    GrowthVerdict v;
    if (series.empty())
        return v;
    // At least one sample per end: 25 samples compare 2 with 2, 9 compare 1 with 1. A single
    // sample is both ends, so it grows only under a negative allowance.
    const auto tenth = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, series.size() / 10));
    v.firstMean = mean(series.begin(), series.begin() + tenth);
    v.lastMean = mean(series.end() - tenth, series.end());
    v.grows = v.lastMean > v.firstMean + allowance;
    return v;
}

} // namespace nk_soak
