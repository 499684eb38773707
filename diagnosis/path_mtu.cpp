#include "diagnosis/path_mtu.h"

#include <string>

namespace diagnosis {

PathSize SearchPathSize(int mtu, int smallest, const std::function<std::optional<EchoSeen>(int bytes)>& send)
{
    if (mtu <= EchoHeaderBytes)
        return {};
    PathSize found{mtu, 0, 0, 0, false};
    // One size, a lost one twice: a single loss says little on a busy path.
    const auto tryAt = [&](int bytes) -> std::optional<EchoSeen> {
        std::optional<EchoSeen> seen;
        for (int tries = 0; tries < 2 && (!seen || seen->fate == EchoSeen::Lost); ++tries) {
            if (found.echoes >= 1 + MaxSearchEchoes)
                return std::nullopt;
            seen = send(bytes);
            if (!seen)
                return std::nullopt;
            ++found.echoes;
        }
        return seen;
    };
    int good = smallest > EchoHeaderBytes && smallest < mtu ? smallest : 0, bad = mtu + 1, named = 0;
    const auto judge = [&](int bytes, const EchoSeen& seen) {
        if (seen.fate == EchoSeen::Passed) {
            good = bytes;
            return;
        }
        bad = bytes;
        found.silent = seen.fate == EchoSeen::Lost;
        // The report's MTU is what the sender will hold to from now on: nothing above it passes.
        if (seen.fate == EchoSeen::TooBig && seen.pathMtu > good && seen.pathMtu < bytes) {
            bad = seen.pathMtu + 1;
            named = seen.pathMtu;
        }
    };
    const auto first = tryAt(mtu);
    if (!first) // lost once with no time to try again: sent, not measured
        return found.echoes > 0 ? found : PathSize{};
    judge(mtu, *first);
    const auto within = [&](int bytes) { return good < bytes && bytes < bad; };
    while (bad - good > 1) {
        const int size = within(named)            ? named
                         : within(EthernetBytes)  ? EthernetBytes
                         : within(CommonPathBytes) ? CommonPathBytes
                                                   : good + (bad - good) / 2;
        const auto seen = tryAt(size);
        if (!seen)
            break;
        judge(size, *seen);
    }
    found.largest = good;
    found.failed = bad <= mtu ? bad : 0;
    if (found.failed == 0)
        found.silent = false;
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
