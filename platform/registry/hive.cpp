#include "platform/registry/hive.h"

namespace platform {

static bool hasControlChar(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

bool IsValidKeyPath(std::string_view path)
{
    if (path.empty())
        return true;
    if (hasControlChar(path) || path.front() == '\\' || path.back() == '\\')
        return false;
    return path.find("\\\\") == std::string_view::npos;
}

bool IsValidValueName(std::string_view name)
{
    return !hasControlChar(name);
}

HiveKey* Hive::find(std::string_view path)
{
    for (auto& k : keys_)
        if (SameRegName(k.path, path))
            return &k;
    return nullptr;
}

const HiveKey* Hive::findKey(std::string_view path) const
{
    return const_cast<Hive*>(this)->find(path);
}

HiveKey& Hive::createKey(std::string_view path)
{
    if (HiveKey* k = find(path))
        return *k;
    // Parents first, so a saved hive lists every key on the way down as the system does.
    for (std::size_t sep = path.find('\\'); sep != std::string_view::npos; sep = path.find('\\', sep + 1))
        if (!find(path.substr(0, sep)))
            keys_.push_back({std::string(path.substr(0, sep)), {}});
    keys_.push_back({std::string(path), {}});
    return keys_.back();
}

} // namespace platform
