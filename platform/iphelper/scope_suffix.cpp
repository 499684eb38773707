/*
 * Sorts the scope of an IPv6 address into an index, a possible interface name or neither, then
 * resolves it to an interface index; only names need a system look-up.
 */
#include "platform/iphelper/scope_suffix.h"

#include <net/if.h>

#include <climits>
#include <string>

namespace platform {

ScopeSuffix ParseScopeSuffix(std::string_view text)
{
    if (text.empty() || text.size() >= IF_NAMESIZE)
        return {};
    bool digits = true;
    for (char c : text) {
        if (c <= ' ' || c > '~' || c == '/' || c == ':' || c == '%' || c == '#' || c == ';')
            return {};
        digits = digits && c >= '0' && c <= '9';
    }
    if (!digits)
        return {ScopeSuffix::Name, 0};
    unsigned long long number = 0; // at most 15 digits: no overflow
    for (char c : text)
        number = number * 10 + unsigned(c - '0');
    // All-digit text never falls back to a name: "0" and "2147483648" are both invalid.
    if (number == 0 || number > INT_MAX)
        return {};
    return {ScopeSuffix::Index, unsigned(number)};
}

unsigned ScopeSuffixIndex(std::string_view text)
{
    const ScopeSuffix scope = ParseScopeSuffix(text);
    switch (scope.kind) {
    case ScopeSuffix::Index: return scope.index;
    // Copied because a string_view need not end in NUL; an unknown name gives 0.
    case ScopeSuffix::Name: return if_nametoindex(std::string(text).c_str());
    case ScopeSuffix::Invalid: break;
    }
    return 0;
}

} // namespace platform
