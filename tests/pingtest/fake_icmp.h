#pragma once
// A stand-in for the ICMP module ("icmp.dll") and for the resolver, installed for a scope, so
// that a worker's whole road (look-up, component, request, report, hand-off) runs for cases
// that real hosts cannot produce on demand.

#include "platform/core/service.h"
#include "platform/icmpmodule/icmp_api.h"
#include "platform/modules/modules.h"
#include "platform/sockets/winsock.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>

namespace nk_test {

class FakeIcmpModule final : public platform::ModuleLoader {
public:
    // Fills reply for one request and returns the number of replies (0: none came).
    using Answer = std::function<platform::DWORD(platform::IPAddr destination, platform::WORD size,
                                                 platform::DWORD timeoutMs, platform::ICMP_ECHO_REPLY& reply)>;

    explicit FakeIcmpModule(Answer answer);
    ~FakeIcmpModule() override;

    platform::HMODULE load(const std::string& name) override;
    platform::FARPROC symbol(platform::HMODULE module, const std::string& name) override;
    platform::BOOL release(platform::HMODULE module) override;

    // The module file is not there: LoadLibraryA fails as it does for a missing file.
    bool missing = false;
    // No ICMP socket may be opened: IcmpCreateFile fails with "access denied".
    bool noPermission = false;
    std::atomic<int> requests{0};

    // Called by the module's entry points.
    platform::DWORD send(platform::IPAddr destination, platform::WORD size, platform::DWORD timeoutMs,
                         void* replyBuffer, platform::DWORD replySize);

private:
    Answer answer_;
    platform::ScopedService<platform::ModuleLoader> use_;
};

// An answer from destination itself, echoing the request, after rttMs.
platform::DWORD Echo(platform::IPAddr destination, platform::WORD size, platform::DWORD rttMs,
                     platform::ICMP_ECHO_REPLY& reply);

// Names and the addresses they resolve to; any other name is not found (dotted text as well,
// unless listed).
class FakeResolver final : public platform::Winsock {
public:
    FakeResolver(std::initializer_list<std::pair<const std::string, std::string>> names);
    int startup(platform::WORD, platform::WSADATA*) override;
    int cleanup() override;
    platform::DWORD lookup(const std::string& name, platform::HostEntry& entry) override;
    std::atomic<int> balance{0}; // startups minus cleanups

private:
    std::map<std::string, std::string> names_;
    platform::ScopedService<platform::Winsock> use_;
};

} // namespace nk_test
