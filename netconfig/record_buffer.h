#pragma once
// A zero-filled buffer for the records that a size-query call of the IP helper fills. Owned, so
// it is freed on every path; length 0 means no buffer (data() is null).

#include "platform/core/win_types.h"

#include <cstddef>
#include <memory>

class TconRecordBuffer {
public:
    explicit TconRecordBuffer(platform::DWORD length)
        : FLength(length), FData(length ? new std::byte[length]() : nullptr)
    {
    }

    template <class Record>
    Record* as() const { return reinterpret_cast<Record*>(FData.get()); }
    platform::DWORD length() const { return FLength; }

private:
    platform::DWORD FLength;
    std::unique_ptr<std::byte[]> FData; // operator new[] aligns for any record
};
