/*
 * Answers look-ups from a table of names and counts start-ups and clean-ups. One mutex guards the
 * gate that hold() closes and release() opens. Look-ups wait at it on their own threads.
 */
#include "tests/support/fake_winsock.h"

#include "tests/support/fake_icmp_module.h"

#include <arpa/inet.h>

using namespace platform;

namespace nk_test {

FakeWinsock::FakeWinsock() : use_(*this) {}

FakeWinsock::FakeWinsock(std::initializer_list<std::pair<const char*, const char*>> names) : FakeWinsock()
{
    for (const auto& [name, dotted] : names) {
        const IPAddr first = Ip(dotted);
        hosts[name] = HostEntry{name, {}, {first, first ^ htonl(0xFF)}};
    }
}

// Look-up threads (also cancelled ones) call into this fake: let them finish before it goes.
FakeWinsock::~FakeWinsock()
{
    // Must come first: a look-up still held could not finish during the wait below.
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
    ++startups;
    return startupResult;
}

int FakeWinsock::cleanup()
{
    ++cleanups;
    return 0;
}

DWORD FakeWinsock::lookup(const std::string& name, HostEntry& entry)
{
    std::unique_lock lock(mutex_);
    if (recordLookups)
        lookedUp.push_back(name);
    // Waiting gives up the mutex, so release() can take it.
    released_.wait(lock, [this] { return !held_; });
    auto it = hosts.find(name);
    if (it == hosts.end())
        return WSAHOST_NOT_FOUND;
    entry = it->second;
    return 0;
}

} // namespace nk_test
