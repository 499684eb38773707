/*
 * Builds DWORD values and finds or sets values by name with a linear scan, folding only ASCII
 * letters so that the result does not depend on the locale.
 */
#include "platform/registry/reg_value.h"

#include <algorithm>

namespace platform {

RegValue RegValue::dword(DWORD v)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return {REG_DWORD, bytes};
}

static char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameRegName(std::string_view a, std::string_view b)
{
    // Equal sizes are needed before std::equal, which reads b as far as a goes.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

const RegValue* FindRegValue(const RegValues& values, std::string_view name)
{
    for (const auto& [n, v] : values)
        if (SameRegName(n, name))
            return &v;
    return nullptr;
}

void SetRegValue(RegValues& values, std::string_view name, RegValue value)
{
    for (auto& [n, v] : values) {
        if (SameRegName(n, name)) {
            // Only the data changes: setting "COUNT" over "Count" keeps the name "Count".
            v = std::move(value);
            return;
        }
    }
    values.emplace_back(std::string(name), std::move(value));
}

} // namespace platform
