// The conversion of the IP helper's records into the snapshot: arrays without a NUL, any type,
// node type and address length, chains of entries, through the same two-call protocol.
#include "netconfig/conIPConfig.h"
#include "platform/iphelper/ip_helper.h"
#include "tests/support/fake_ip_helper.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace platform;

// Records filled from the fuzzer's bytes; every pointer is ours and points inside the buffer.
struct FuzzedRecords {
    const std::uint8_t* data;
    std::size_t size;

    // Clears the record and then copies whatever input there is from the offset on. With 100 input
    // bytes and offset 64, the first 36 bytes come from the fuzzer and the rest stay zero. The
    // offset is checked first, because size - offset is unsigned and would wrap.
    void fill(void* record, std::size_t length, std::size_t offset) const
    {
        std::memset(record, 0, length);
        if (offset < size)
            std::memcpy(record, data + offset, std::min(length, size - offset));
    }
    // Overwrites the links that the fuzzer's bytes left behind. With count 2 the chain runs from
    // head to extra[0] to extra[1] and ends in null.
    static void chain(IP_ADDR_STRING& head, IP_ADDR_STRING* extra, int count)
    {
        head.Next = count > 0 ? extra : nullptr;
        for (int i = 0; i < count; ++i)
            extra[i].Next = i + 1 < count ? &extra[i + 1] : nullptr;
    }

    DWORD params(void* buffer, DWORD* length) const
    {
        auto* info = static_cast<FIXED_INFO*>(buffer);
        const DWORD need = sizeof(FIXED_INFO) + 2 * sizeof(IP_ADDR_STRING);
        // The first call of the protocol: a missing or short buffer gets the needed size back, and
        // the caller tries again with a larger one.
        if (!info || *length < need) {
            *length = need;
            return ERROR_BUFFER_OVERFLOW;
        }
        fill(info, sizeof(FIXED_INFO), 0);
        // The extra entries lie directly behind the record in the same buffer. There is room for
        // two, the most that size % 3 can ask for.
        auto* extra = reinterpret_cast<IP_ADDR_STRING*>(info + 1);
        fill(extra, 2 * sizeof(IP_ADDR_STRING), sizeof(FIXED_INFO));
        // The fill also put fuzzer bytes into this pointer, which must not be followed.
        info->CurrentDnsServer = nullptr;
        chain(info->DnsServerList, extra, size % 3);
        return 0;
    }
    DWORD adapters(void* buffer, DWORD* length) const
    {
        auto* info = static_cast<IP_ADAPTER_INFO*>(buffer);
        const DWORD need = 2 * sizeof(IP_ADAPTER_INFO) + 2 * sizeof(IP_ADDR_STRING);
        if (!info || *length < need) {
            *length = need;
            return ERROR_BUFFER_OVERFLOW;
        }
        // Starts at byte 64 and so overlaps the bytes used for the parameters, which lets short
        // inputs reach both records.
        fill(info, 2 * sizeof(IP_ADAPTER_INFO), 64);
        auto* extra = reinterpret_cast<IP_ADDR_STRING*>(info + 2);
        fill(extra, 2 * sizeof(IP_ADDR_STRING), 64 + 2 * sizeof(IP_ADAPTER_INFO));
        for (int a = 0; a < 2; ++a) {
            IP_ADAPTER_INFO& r = info[a];
            // The input's size picks the shape. A size of 7 is odd, so there are two adapters; its
            // second bit sets the current address; and 7 % 3 adds one further address to the first
            // adapter.
            r.Next = a == 0 && (size & 1) ? &info[1] : nullptr;
            r.CurrentIpAddress = (size & 2) ? &r.IpAddressList : nullptr;
            chain(r.IpAddressList, extra, a == 0 ? int(size % 3) : 0);
            // These lists keep their single embedded entry, but the fill wrote into their links
            // too, so they are ended here.
            for (IP_ADDR_STRING* list : {&r.GatewayList, &r.DhcpServer, &r.PrimaryWinsServer, &r.SecondaryWinsServer})
                list->Next = nullptr;
        }
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Outlives the configuration below, as the callbacks hold it by reference.
    const FuzzedRecords records{data, size};
    nk_test::FakeIpHelper helper;
    helper.params = [&](void* buffer, DWORD* length, int) { return records.params(buffer, length); };
    helper.adapters = [&](void* buffer, DWORD* length, int) { return records.adapters(buffer, length); };
    TconIPConfig config;
    try {
        // Only the program's own exception is caught, so any other one escapes and the fuzzer
        // reports it.
        config.Refresh();
    } catch (const platform::Exception&) {
        // a node type outside the table is the expected range-check error
    }
    return 0;
}
