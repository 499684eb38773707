/*
 * Gives the module loader's callers three plain functions as the ICMP entry points. These carry no
 * object pointer, so they reach the test's settings and counters through the static
 * FakeIcmpModule::current, which the constructor sets and the destructor clears; a fake must be
 * alive during each call. The Winsock fake's methods share one mutex instead, and its look-ups can
 * block there until released.
 */
#include "tests/icmp/fakes.h"

#include "platform/core/last_error.h"

#include <arpa/inet.h>

#include <cstring>

namespace nktest {

FakeIcmpModule* FakeIcmpModule::current = nullptr;

namespace {

// Only the addresses count: distinct, non-null values handed out as module and handle. Closing or
// releasing any other pointer returns FALSE and counts nothing.
int fakeModuleTag;
int fakeHandleTag;

HANDLE fakeCreate()
{
    auto* m = FakeIcmpModule::current;
    if (m->refuseHandle) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    ++m->handlesOpen;
    return &fakeHandleTag;
}

BOOL fakeClose(HANDLE h)
{
    if (h != &fakeHandleTag)
        return FALSE;
    ++FakeIcmpModule::current->handlesClosed;
    return TRUE;
}

DWORD fakeSend(HANDLE, IPAddr destination, void* data, WORD size, IP_OPTION_INFORMATION* options,
               void* reply, DWORD replySize, DWORD timeout)
{
    auto* m = FakeIcmpModule::current;
    SentEcho e;
    e.destination = destination;
    e.data.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    e.requestSize = size;
    e.options = *options;
    e.replySize = replySize;
    e.timeout = timeout;
    m->sent.push_back(e);
    // With no callback set, or one returning 0, the echo fails with errorAfterEcho as last error;
    // it is already recorded in sent either way.
    const DWORD result = m->answer ? m->answer(e, static_cast<unsigned char*>(reply), replySize) : 0;
    SetLastError(result ? 0 : m->errorAfterEcho);
    return result;
}

} // namespace

FakeIcmpModule::FakeIcmpModule() : use_(*this) { current = this; }
FakeIcmpModule::~FakeIcmpModule() { current = nullptr; }

HMODULE FakeIcmpModule::load(const std::string& name)
{
    if (missing || name != "icmp.dll") {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++loaded;
    return &fakeModuleTag;
}

FARPROC FakeIcmpModule::symbol(HMODULE, const std::string& name)
{
    if (missingEntries.count(name))
        return nullptr;
    if (name == "IcmpCreateFile")
        return reinterpret_cast<FARPROC>(&fakeCreate);
    if (name == "IcmpCloseHandle")
        return reinterpret_cast<FARPROC>(&fakeClose);
    if (name == "IcmpSendEcho")
        return reinterpret_cast<FARPROC>(&fakeSend);
    return nullptr;
}

BOOL FakeIcmpModule::release(HMODULE module)
{
    if (module != &fakeModuleTag)
        return FALSE;
    ++freed;
    return TRUE;
}

FakeWinsock::FakeWinsock() : use_(*this) {}

// Look-up threads (also cancelled ones) call into this fake: let them finish before it goes.
FakeWinsock::~FakeWinsock()
{
    // The gate opens first, since a look-up still held could not finish and the wait would be in
    // vain.
    release();
    WaitForAsyncLookups(10000);
}

void FakeWinsock::hold()
{
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeWinsock::release()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

int FakeWinsock::startup(WORD, WSADATA*)
{
    std::lock_guard lock(mutex_);
    ++startups;
    return startupResult;
}

int FakeWinsock::cleanup()
{
    std::lock_guard lock(mutex_);
    ++cleanups;
    return 0;
}

DWORD FakeWinsock::lookup(const std::string& name, HostEntry& entry)
{
    std::unique_lock lock(mutex_);
    // Recorded before the wait, so a held look-up is already listed. The wait gives up the mutex
    // meanwhile, and hosts is read only afterwards.
    lookedUp.push_back(name);
    released_.wait(lock, [this] { return !held_; });
    auto it = hosts.find(name);
    if (it == hosts.end())
        return WSAHOST_NOT_FOUND;
    entry = it->second;
    return 0;
}

IPAddr Ip(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

} // namespace nktest
