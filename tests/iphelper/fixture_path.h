/*
 * Builds a fixture's path under NK_SOURCE_DIR, or under the working directory when unset.
 */
#pragma once

#include <cstdlib>
#include <string>

namespace nktest {

inline std::string IphelperFixture(const std::string& name)
{
    const char* source = std::getenv("NK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/iphelper/fixtures/" + name;
}

} // namespace nktest
