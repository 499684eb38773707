#pragma once
// What the soak run watches in its own process, and whether a series of samples grows.

#include <string>
#include <vector>

namespace nk_soak {

struct ProcessSample {
    long rssKb = 0;
    long descriptors = 0;
    long threads = 0;
};

ProcessSample SampleSelf();

struct GrowthVerdict {
    double firstMean = 0;
    double lastMean = 0;
    bool grows = false;
};

// Compares the mean of the first and the last tenth of the series; growth within the allowance
// is noise (allocator arenas, a worker still ending when the sample is taken).
GrowthVerdict Growth(const std::vector<double>& series, double allowance);

} // namespace nk_soak
