/*
 * Answers reads with a copy of a key's values from the hive and puts writes into that same hive,
 * so a test can fill it beforehand and inspect it afterwards.
 */
#pragma once
// The current user's registry in memory, installed for its lifetime; it can refuse to store a
// value of one name.

#include "platform/core/service.h"
#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

#include <optional>
#include <string>

namespace nk_test {

struct MemoryRegistry final : platform::Registry {
    std::optional<platform::RegValues> readKey(const std::string& path) override
    {
        const platform::HiveKey* k = hive.findKey(path);
        return k ? std::optional(k->values) : std::nullopt;
    }
    platform::DWORD createKey(const std::string& path) override
    {
        hive.createKey(path);
        return platform::NO_ERROR;
    }
    platform::RegWriteResult writeValues(const std::string& path, const platform::RegValues& values) override
    {
        ++writes;
        platform::RegValues& target = hive.createKey(path).values;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Values before the refused one stay stored: with the second of three refused, the
            // first is kept and the result carries index 1.
            if (values[i].first == failOn)
                return {platform::ERROR_ACCESS_DENIED, i};
            platform::SetRegValue(target, values[i].first, values[i].second);
        }
        return {platform::NO_ERROR, values.size()};
    }

    platform::Hive hive;
    std::string failOn;
    int writes = 0;

private:
    // Declared last, so it is constructed after the hive and destroyed before it.
    platform::ScopedService<platform::Registry> use_{*this};
};

} // namespace nk_test
