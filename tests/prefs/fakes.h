/*
 * Keeps dialog messages in lists and registry values in memory, so that a test can read them back
 * and can make a write fail at a chosen value.
 */
#pragma once
// Recording fakes of the dialogs and of the registry for the preference tests.

#include "platform/registry/hive.h"
#include "platform/registry/registry.h"
#include "ui/controls/dialogs.h"

#include <QStringList>

struct RecordingDialogs final : Dialogs {
    void errorDialog(const QString& message) override { errors << message; }
    void exceptionBox(const QString& message) override { exceptions << message; }
    QStringList errors;
    QStringList exceptions;
};

// An in-memory registry that can refuse to store a value of one name.
struct MemoryRegistry final : platform::Registry {
    // Returns a copy of the values. A missing key gives nullopt, a key without values an empty
    // list.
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
        // Counts calls, including those that fail below.
        ++writes;
        platform::RegValues& target = hive.createKey(path).values;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Stops at the refused name and keeps what was set before it. If the third value is
            // refused, two are stored and the returned count is 2.
            if (values[i].first == failOn)
                return {platform::ERROR_ACCESS_DENIED, i};
            platform::SetRegValue(target, values[i].first, values[i].second);
        }
        return {platform::NO_ERROR, values.size()};
    }

    platform::Hive hive;
    std::string failOn;
    int writes = 0;
};
