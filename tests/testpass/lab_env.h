#pragma once
// The lab's addresses, read from the environment that scripts/lab.sh gives its command.

#include <QString>

#include <cstdlib>

namespace nk_test {

inline QString LabVar(const char* name)
{
    const char* v = std::getenv(name);
    return v ? QString::fromLocal8Bit(v) : QString();
}

// Lab programs call this first: outside the lab they must not run at all.
inline bool InLab() { return !LabVar("NK_LAB_ID").isEmpty() && !LabVar("NK_LAB_GATEWAY").isEmpty(); }

} // namespace nk_test
