#pragma once
// What the socket tests use to arrange the network namespace of their own: addresses, commands
// (ip) and the namespace's sysctls.

#include "platform/core/win_types.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nk_test {

inline platform::IPAddr Ip(const char* dotted)
{
    in_addr a{};
    ::inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// A fixed command line through the shell, its output dropped; whether it succeeded.
inline bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Under /proc/sys, which shows the namespace of whoever opens it.
inline bool WriteSysctl(const std::string& name, const std::string& value)
{
    FILE* file = std::fopen(("/proc/sys/" + name).c_str(), "we");
    if (!file)
        return false;
    const bool written = std::fputs(value.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

} // namespace nk_test
