#include "tests/pingtest/fake_icmp.h"

#include "platform/core/last_error.h"

#include <arpa/inet.h>

#include <cstring>

using namespace platform;

namespace nk_test {

namespace {

// The entry points dereference this unchecked, so they may run only while a FakeIcmpModule exists,
// and just one may exist at a time.
std::atomic<FakeIcmpModule*> current{nullptr};
// Only its address matters: a non-null value that serves both as the module and as the ICMP
// handle.
char moduleToken;

HANDLE fakeCreate()
{
    if (current.load()->noPermission) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(&moduleToken);
}
BOOL fakeClose(HANDLE) { return 1; }
DWORD fakeSend(HANDLE, IPAddr destination, void*, WORD requestSize, IP_OPTION_INFORMATION*,
               void* replyBuffer, DWORD replySize, DWORD timeoutMs)
{
    return current.load()->send(destination, requestSize, timeoutMs, replyBuffer, replySize);
}

} // namespace

FakeIcmpModule::FakeIcmpModule(Answer answer) : answer_(std::move(answer)), use_(*this)
{
    current = this;
}

FakeIcmpModule::~FakeIcmpModule() { current = nullptr; }

HMODULE FakeIcmpModule::load(const std::string&)
{
    if (missing) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return &moduleToken;
}

FARPROC FakeIcmpModule::symbol(HMODULE, const std::string& name)
{
    if (name == "IcmpCreateFile")
        return reinterpret_cast<FARPROC>(&fakeCreate);
    if (name == "IcmpCloseHandle")
        return reinterpret_cast<FARPROC>(&fakeClose);
    if (name == "IcmpSendEcho")
        return reinterpret_cast<FARPROC>(&fakeSend);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FakeIcmpModule::release(HMODULE) { return 1; }

DWORD FakeIcmpModule::send(IPAddr destination, WORD size, DWORD timeoutMs, void* replyBuffer, DWORD replySize)
{
    ++requests;
    // Zeroed first, so an Answer that returns 0 without filling it still leaves a defined record
    // to copy.
    ICMP_ECHO_REPLY reply{};
    const DWORD count = answer_(destination, size, timeoutMs, reply);
    if (replyBuffer && replySize >= sizeof reply)
        std::memcpy(replyBuffer, &reply, sizeof reply);
    return count;
}

DWORD Echo(IPAddr destination, WORD size, DWORD rttMs, ICMP_ECHO_REPLY& reply)
{
    reply.Address = destination;
    reply.Status = IP_SUCCESS;
    reply.RoundTripTime = rttMs;
    reply.DataSize = size;
    return 1;
}

FakeResolver::FakeResolver(std::initializer_list<std::pair<const std::string, std::string>> names)
    : names_(names), use_(*this)
{
}

int FakeResolver::startup(WORD, WSADATA*)
{
    ++balance;
    return 0;
}

int FakeResolver::cleanup()
{
    --balance;
    return 0;
}

DWORD FakeResolver::lookup(const std::string& name, HostEntry& entry)
{
    const auto found = names_.find(name);
    if (found == names_.end())
        return WSAHOST_NOT_FOUND;
    entry = HostEntry{};
    entry.officialName = name;
    IPAddr first = 0;
    inet_pton(AF_INET, found->second.c_str(), &first);
    entry.addresses.push_back(first);
    // A second address that must never be the one tried.
    entry.addresses.push_back(first ^ htonl(0xFF));
    return 0;
}

} // namespace nk_test
