#pragma once
// Fakes of the services beneath TICMP and TPing: the module loader with a fake ICMP module, and
// Winsock with a table of names and a gate that holds look-ups until the test releases them.

#include "platform/core/service.h"
#include "platform/icmpmodule/icmp_api.h"
#include "platform/modules/modules.h"
#include "platform/sockets/winsock.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace nktest {

using namespace platform;

// What the fake module saw of one IcmpSendEcho call.
struct SentEcho {
    IPAddr destination = 0;
    std::vector<unsigned char> data;
    WORD requestSize = 0;
    IP_OPTION_INFORMATION options{};
    DWORD replySize = 0;
    DWORD timeout = 0;
};

class FakeIcmpModule : public ModuleLoader {
public:
    FakeIcmpModule();
    ~FakeIcmpModule() override;

    // Set up before use.
    bool missing = false;                  // LoadLibraryA fails
    std::set<std::string> missingEntries;  // GetProcAddress fails for these
    bool refuseHandle = false;             // IcmpCreateFile fails
    // Fills the reply buffer and returns IcmpSendEcho's result; default: no reply.
    std::function<DWORD(const SentEcho&, unsigned char* reply, DWORD replySize)> answer;
    DWORD errorAfterEcho = IP_REQ_TIMED_OUT;

    // Observed. The counters are atomic: components on many threads load the module at once.
    std::vector<SentEcho> sent;
    std::atomic<int> loaded{0}, freed{0}, handlesOpen{0}, handlesClosed{0};

    HMODULE load(const std::string& name) override;
    FARPROC symbol(HMODULE module, const std::string& name) override;
    BOOL release(HMODULE module) override;

    static FakeIcmpModule* current;

private:
    ScopedService<ModuleLoader> use_;
};

class FakeWinsock : public Winsock {
public:
    FakeWinsock();
    ~FakeWinsock() override;

    int startupResult = 0;
    std::map<std::string, HostEntry> hosts; // other names: WSAHOST_NOT_FOUND
    int startups = 0, cleanups = 0;
    std::vector<std::string> lookedUp;

    // While held, look-ups wait until release() (asynchronous look-up tests).
    void hold();
    void release();

    int startup(WORD version, WSADATA* data) override;
    int cleanup() override;
    DWORD lookup(const std::string& name, HostEntry& entry) override;

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    ScopedService<Winsock> use_;
};

IPAddr Ip(const char* dotted);

} // namespace nktest
