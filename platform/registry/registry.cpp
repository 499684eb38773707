#include "platform/registry/registry.h"

#include "platform/registry/hive_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

std::string homeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return ".";
}

std::string configDir()
{
    // Relative values are to be ignored: they would follow the working directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    return homeDir() + "/.config";
}

// Saves are all or nothing, so a failure stores none of the values.
class FileRegistry final : public Registry {
public:
    std::optional<RegValues> readKey(const std::string& path) override
    {
        const HiveRead r = hive().read();
        const HiveKey* key = r.hive.findKey(path);
        if (!key)
            return std::nullopt;
        return key->values;
    }

    DWORD createKey(const std::string& path) override
    {
        if (!IsValidKeyPath(path))
            return ERROR_INVALID_PARAMETER;
        if (hive().read().hive.findKey(path))
            return NO_ERROR; // nothing to save
        return hive().update([&](Hive& h) {
            h.createKey(path);
            return NO_ERROR;
        });
    }

    RegWriteResult writeValues(const std::string& path, const RegValues& values) override
    {
        if (!IsValidKeyPath(path))
            return {ERROR_INVALID_PARAMETER, 0};
        // Values before an unusable name are stored, as separate writes would have stored them.
        std::size_t usable = 0;
        while (usable < values.size() && IsValidValueName(values[usable].first))
            ++usable;
        const DWORD code = hive().update([&](Hive& h) {
            HiveKey& key = h.createKey(path);
            for (std::size_t i = 0; i < usable; ++i)
                SetRegValue(key.values, values[i].first, values[i].second);
            return NO_ERROR;
        });
        if (code != NO_ERROR)
            return {code, 0};
        if (usable < values.size())
            return {ERROR_INVALID_PARAMETER, usable};
        return {NO_ERROR, usable};
    }

private:
    // Resolved at each call: the environment decides where the hive is.
    static HiveFile hive() { return HiveFile(CurrentUserHivePath()); }
};

} // namespace

std::string CurrentUserHivePath()
{
    return configDir() + "/netkestrel-registry.reg";
}

Registry& Registry::real()
{
    static FileRegistry registry;
    return registry;
}

} // namespace platform
