#pragma once
// Winsock as a test arranges it, installed for the fake's lifetime: a table of names, a start-up
// result, and a gate that holds look-ups until the test releases them.

#include "platform/core/service.h"
#include "platform/sockets/winsock.h"

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nk_test {

class FakeWinsock final : public platform::Winsock {
public:
    FakeWinsock();
    // Each name resolves to its dotted address first, then to a second one that must never be
    // the one tried.
    FakeWinsock(std::initializer_list<std::pair<const char*, const char*>> names);
    ~FakeWinsock() override;

    int startupResult = 0;
    std::map<std::string, platform::HostEntry> hosts; // other names: WSAHOST_NOT_FOUND
    // Off where a test measures the heap over many look-ups.
    bool recordLookups = true;

    std::atomic<int> startups{0}, cleanups{0};
    std::vector<std::string> lookedUp;
    int balance() const { return startups - cleanups; }

    // While held, look-ups wait until release() (asynchronous look-up tests).
    void hold();
    void release();

    int startup(platform::WORD version, platform::WSADATA* data) override;
    int cleanup() override;
    platform::DWORD lookup(const std::string& name, platform::HostEntry& entry) override;

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    platform::ScopedService<platform::Winsock> use_;
};

} // namespace nk_test
