/*
 * Reads a file piece by piece into one string that never ends up longer than the caller's bound.
 */
#include "platform/dhcp/text_file.h"

#include <fstream>

namespace platform {

std::string ReadTextFile(const std::string& path, std::size_t maxBytes)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[8192];
    while (in && text.size() < maxBytes) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // The last piece can overshoot: a bound of 10000 may gather 16384 bytes first.
    if (text.size() > maxBytes)
        text.resize(maxBytes);
    return text;
}

} // namespace platform
