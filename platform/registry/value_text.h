#pragma once
// The text forms of stored values as the registry classes read them: blanks trimmed, decimal
// numbers with "." whatever the locale. Shared by the window's settings store and the
// preferences that `--check` reads without a window.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Blanks and control characters (bytes up to 0x20) removed at both ends.
std::string TrimBlanks(std::string_view s);

// A decimal number with an optional sign, fraction and exponent, "." as the separator.
std::optional<double> ParseDecimal(std::string_view text);

} // namespace platform
