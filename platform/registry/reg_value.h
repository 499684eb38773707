#pragma once
// Typed registry values as the system's registry keeps them: a type code (Windows numbering) and
// the raw data. Text values hold their bytes without the terminating NUL; a DWORD holds four
// bytes, least significant first.

#include "platform/core/win_types.h"

#include <string>
#include <utility>
#include <vector>

namespace platform {

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

struct RegValue {
    DWORD type = REG_SZ;
    std::string data;

    static RegValue text(std::string s) { return {REG_SZ, std::move(s)}; }
    static RegValue dword(DWORD v);
    static RegValue binary(std::string bytes) { return {REG_BINARY, std::move(bytes)}; }

    // Text kinds are the ones the registry classes read as strings.
    bool isText() const { return type == REG_SZ || type == REG_EXPAND_SZ; }
    bool operator==(const RegValue&) const = default;
};

// Named values of one key, in the order they were first set.
using RegValues = std::vector<std::pair<std::string, RegValue>>;

// Registry names compare without regard to the case of ASCII letters.
bool SameRegName(std::string_view a, std::string_view b);

// The value of that name, or nullptr.
const RegValue* FindRegValue(const RegValues& values, std::string_view name);

// Sets a value, keeping the place of an existing one of the same name.
void SetRegValue(RegValues& values, std::string_view name, RegValue value);

} // namespace platform
