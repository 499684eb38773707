#include "diagnosis/path_mtu.h"

#include <string>

namespace diagnosis {

PathSize SearchPathSize(int mtu, int smallest, const std::function<std::optional<bool>(int bytes)>& passes)
{
    PathSize found{mtu, 0, 0};
    if (mtu <= EchoHeaderBytes)
        return {};
    const auto echo = [&](int bytes) {
        const std::optional<bool> passed = passes(bytes);
        found.echoes += passed ? 1 : 0;
        return passed;
    };
    const auto full = echo(mtu);
    if (!full)
        return {};
    if (*full) {
        found.largest = mtu;
        return found;
    }
    int good = smallest > EchoHeaderBytes && smallest < mtu ? smallest : 0, bad = mtu;
    for (int more = 0; more < MaxSearchEchoes && bad - good > 1; ++more) {
        const bool guessCommon = good < CommonPathBytes && CommonPathBytes < bad;
        const int size = guessCommon ? CommonPathBytes : good + (bad - good) / 2;
        const auto passed = echo(size);
        if (!passed)
            break;
        (*passed ? good : bad) = size;
    }
    found.largest = good;
    return found;
}

std::string Thousands(int value)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(std::size_t(at), ",");
    return value < 0 ? "-" + digits : digits;
}

} // namespace diagnosis
