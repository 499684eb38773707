#pragma once
// The capability probe's "name=value" fields, by name.

#include <map>
#include <sstream>
#include <string>

namespace nk_test {

inline std::map<std::string, std::string> ProbeFields(const std::string& line)
{
    std::map<std::string, std::string> f;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        if (const auto eq = word.find('='); eq != std::string::npos)
            f[word.substr(0, eq)] = word.substr(eq + 1);
    return f;
}

} // namespace nk_test
