/*
 * Plays the ICMP library behind the module loader: load gives a tag, symbol gives plain function
 * pointers, and a send through them ends in the test's answer. Such pointers carry no object, so
 * they reach the fake through one file-wide pointer, set on construction and cleared on
 * destruction. They may therefore be called only while the fake lives, and a second fake would
 * take over the first one's calls.
 */
#include "tests/support/fake_icmp_module.h"

#include "platform/core/last_error.h"

#include <arpa/inet.h>

#include <cstring>

using namespace platform;

namespace nk_test {

namespace {

std::atomic<FakeIcmpModule*> current{nullptr};
// Only the addresses of these two tags matter: non-null values that release and fakeClose can
// recognise.
int moduleTag;
int handleTag;

HANDLE fakeCreate()
{
    FakeIcmpModule* m = current.load();
    if (m->refuseHandle) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Counts creations. Closing raises handlesClosed and never lowers this, so the two are equal
    // when every handle was closed.
    ++m->handlesOpen;
    return &handleTag;
}

BOOL fakeClose(HANDLE h)
{
    if (h != &handleTag)
        return FALSE;
    ++current.load()->handlesClosed;
    return TRUE;
}

DWORD fakeSend(HANDLE, IPAddr destination, void* data, WORD size, IP_OPTION_INFORMATION* options,
               void* reply, DWORD replySize, DWORD timeout)
{
    SentEcho e;
    e.destination = destination;
    // Copied, because the record can stay in sent after the caller's buffer is gone.
    if (data)
        e.data.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    e.requestSize = size;
    if (options)
        e.options = *options;
    e.replySize = replySize;
    e.timeout = timeout;
    return current.load()->send(std::move(e), reply);
}

} // namespace

FakeIcmpModule::FakeIcmpModule() : use_(*this) { current = this; }

FakeIcmpModule::FakeIcmpModule(RecordAnswer recordAnswer) : FakeIcmpModule()
{
    answer = [recordAnswer = std::move(recordAnswer)](const SentEcho& e, unsigned char* reply, DWORD replySize) {
        ICMP_ECHO_REPLY record{};
        const DWORD count = recordAnswer(e.destination, e.requestSize, e.timeout, record);
        // A buffer too small for the whole record stays untouched, yet the count is still
        // returned.
        if (reply && replySize >= sizeof record)
            std::memcpy(reply, &record, sizeof record);
        return count;
    };
}

FakeIcmpModule::~FakeIcmpModule() { current = nullptr; }

HMODULE FakeIcmpModule::load(const std::string& name)
{
    if (missing || name != "icmp.dll") {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++loaded;
    return &moduleTag;
}

FARPROC FakeIcmpModule::symbol(HMODULE, const std::string& name)
{
    if (missingEntries.count(name) == 0) {
        if (name == "IcmpCreateFile")
            return reinterpret_cast<FARPROC>(&fakeCreate);
        if (name == "IcmpCloseHandle")
            return reinterpret_cast<FARPROC>(&fakeClose);
        if (name == "IcmpSendEcho")
            return reinterpret_cast<FARPROC>(&fakeSend);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FakeIcmpModule::release(HMODULE module)
{
    if (module != &moduleTag)
        return FALSE;
    ++freed;
    return TRUE;
}

DWORD FakeIcmpModule::send(SentEcho echo, void* reply)
{
    ++requests;
    // Runs outside the lock, so answers on several threads can overlap and sent is ordered by
    // completion.
    const DWORD result = answer ? answer(echo, static_cast<unsigned char*>(reply), echo.replySize) : 0;
    if (recordSent) {
        std::lock_guard lock(sentMutex_);
        sent.push_back(std::move(echo));
    }
    // Set last, so nothing the answer did shows through: a count of 1 leaves 0, a count of 0
    // leaves errorAfterEcho.
    SetLastError(result ? 0 : errorAfterEcho);
    return result;
}

DWORD Echo(IPAddr destination, WORD size, DWORD rttMs, ICMP_ECHO_REPLY& reply)
{
    reply.Address = destination;
    reply.Status = IP_SUCCESS;
    reply.RoundTripTime = rttMs;
    reply.DataSize = size;
    return 1;
}

IPAddr Ip(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

} // namespace nk_test
