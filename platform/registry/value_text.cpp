/*
 * Trims stored text and reads decimal numbers independently of the locale. ParseDecimal does not
 * trim, so a caller expecting blanks calls TrimBlanks first.
 */
#include "platform/registry/value_text.h"

#include <charconv>
#include <cmath>

namespace platform {
namespace {

// The cast keeps UTF-8 bytes from 0x80 up from counting as blanks where char is signed.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// [+-] digits [. digits] [e [+-] digits], with at least one digit before the exponent.
bool isDecimal(std::string_view s)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto digits = [&] {
        const std::size_t start = i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Digits on either side of the point count together, so "5." and ".5" pass but "." does not.
    std::size_t mantissa = digits();
    if (i < n && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == n;
}

} // namespace

std::string TrimBlanks(std::string_view s)
{
    std::size_t from = 0;
    std::size_t to = s.size();
    while (from < to && isBlank(s[from]))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
    return std::string(s.substr(from, to - from));
}

std::optional<double> ParseDecimal(std::string_view text)
{
    if (!isDecimal(text))
        return std::nullopt;
    // std::from_chars takes no leading '+', so it is skipped. The check above has ruled out empty
    // text, which front() needs, and forms such as "inf" that from_chars would accept. A number
    // too large for a double, such as 1e999, gives nullopt.
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    double v = 0;
    const auto r = std::from_chars(first, text.data() + text.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace platform
