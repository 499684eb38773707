#pragma once
// The ICMP module ("icmp.dll") as a test arranges it, installed for the fake's lifetime: a
// missing file or entry point, a refused handle, and each request answered by the test.

#include "platform/core/service.h"
#include "platform/icmpmodule/icmp_api.h"
#include "platform/modules/modules.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace nk_test {

// Two reply records alike field by field: their padding bytes hold whatever a copy left there.
inline bool SameReply(const platform::ICMP_ECHO_REPLY& a, const platform::ICMP_ECHO_REPLY& b)
{
    return a.Address == b.Address && a.Status == b.Status && a.RoundTripTime == b.RoundTripTime &&
           a.DataSize == b.DataSize && a.Reserved == b.Reserved && a.Data == b.Data &&
           a.Options.Ttl == b.Options.Ttl && a.Options.Tos == b.Options.Tos && a.Options.Flags == b.Options.Flags &&
           a.Options.OptionsSize == b.Options.OptionsSize && a.Options.OptionsData == b.Options.OptionsData;
}

// What the module saw of one IcmpSendEcho call.
struct SentEcho {
    platform::IPAddr destination = 0;
    std::vector<unsigned char> data;
    platform::WORD requestSize = 0;
    platform::IP_OPTION_INFORMATION options{};
    platform::DWORD replySize = 0;
    platform::DWORD timeout = 0;
};

class FakeIcmpModule final : public platform::ModuleLoader {
public:
    // Fills the caller's reply buffer and returns IcmpSendEcho's result (0: no reply).
    using Answer = std::function<platform::DWORD(const SentEcho&, unsigned char* reply, platform::DWORD replySize)>;
    // Fills only the reply record; the fake copies it where it fits.
    using RecordAnswer = std::function<platform::DWORD(platform::IPAddr destination, platform::WORD size,
                                                       platform::DWORD timeoutMs, platform::ICMP_ECHO_REPLY& reply)>;

    FakeIcmpModule();
    explicit FakeIcmpModule(RecordAnswer answer);
    ~FakeIcmpModule() override;

    bool missing = false;                  // LoadLibraryA fails as for a missing file
    std::set<std::string> missingEntries;  // GetProcAddress fails for these
    bool refuseHandle = false;             // IcmpCreateFile fails with "access denied"
    Answer answer;                         // none: no reply
    platform::DWORD errorAfterEcho = platform::IP_REQ_TIMED_OUT;
    // Off where a test measures the heap over many requests.
    bool recordSent = true;

    // Observed. Components on many threads use the module at once.
    std::vector<SentEcho> sent;
    std::atomic<int> requests{0}, loaded{0}, freed{0}, handlesOpen{0}, handlesClosed{0};

    platform::HMODULE load(const std::string& name) override;
    platform::FARPROC symbol(platform::HMODULE module, const std::string& name) override;
    platform::BOOL release(platform::HMODULE module) override;

    // Called by the module's entry points.
    platform::DWORD send(SentEcho echo, void* reply);

private:
    std::mutex sentMutex_;
    platform::ScopedService<platform::ModuleLoader> use_;
};

// An answer from destination itself, echoing the request, after rttMs.
platform::DWORD Echo(platform::IPAddr destination, platform::WORD size, platform::DWORD rttMs,
                     platform::ICMP_ECHO_REPLY& reply);

// The address of dotted text, in network order.
platform::IPAddr Ip(const char* dotted);

} // namespace nk_test
