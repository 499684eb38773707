#pragma once
// The current user's registry (HKEY_CURRENT_USER): one REGEDIT4 text hive in the XDG config
// directory, "$XDG_CONFIG_HOME/netkestrel-registry.reg" (or "~/.config/..." when the variable is
// unset or not an absolute path). Key paths are below the root: "Software\netkestrel\TfrmMain".
// Tests install a fake with platform::ScopedService<Registry>.

#include "platform/core/exception.h"
#include "platform/registry/reg_value.h"

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The registry classes' exception ("Invalid data type for '%s'", "Failed to set data for '%s'").
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

struct RegWriteResult {
    DWORD code = NO_ERROR;
    std::size_t stored = 0; // values stored, in order; on failure the next one is the one that failed
};

struct Registry {
    virtual ~Registry() = default;
    // The key's values; nullopt when the key does not exist or the hive cannot be read.
    virtual std::optional<RegValues> readKey(const std::string& path) = 0;
    // Creates the key and any missing parents.
    virtual DWORD createKey(const std::string& path) = 0;
    // Creates the key when missing and sets the values in order, replacing same-named ones.
    virtual RegWriteResult writeValues(const std::string& path, const RegValues& values) = 0;
    static Registry& real();
};

// Where the real registry keeps the current user's hive.
std::string CurrentUserHivePath();

} // namespace platform
