#pragma once
// The probes that the layers need after a pass, through the platform's NetworkProbes service:
// only those whose layer cannot be judged from the grid alone, only to addresses the facts name,
// in parallel, each within the ping time-out.

#include "diagnosis/diagnosis.h"

namespace diagnosis {

Probes RunProbes(const Facts& facts, const Grid& grid, int timeoutMs);

} // namespace diagnosis
