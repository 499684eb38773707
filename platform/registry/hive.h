#pragma once
// The current user's registry in memory: keys below HKEY_CURRENT_USER, each with its named,
// typed values. Key paths are written without the root, parts separated by '\'
// ("Software\netkestrel\TfrmMain"); the root itself is the empty path.

#include "platform/registry/reg_value.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::string_view kCurrentUserRoot = "HKEY_CURRENT_USER";

struct HiveKey {
    std::string path;
    RegValues values;
    bool operator==(const HiveKey&) const = default;
};

class Hive {
public:
    const HiveKey* findKey(std::string_view path) const;
    // The key, created with every missing parent when absent. The path must be valid.
    HiveKey& createKey(std::string_view path);
    const std::vector<HiveKey>& keys() const { return keys_; }
    bool operator==(const Hive&) const = default;

private:
    HiveKey* find(std::string_view path);
    std::vector<HiveKey> keys_; // in the order they were created
};

// A key path: non-empty parts without control characters, separated by single '\'.
bool IsValidKeyPath(std::string_view path);

// A value name: any text without control characters ("" is the key's default value).
bool IsValidValueName(std::string_view name);

} // namespace platform
