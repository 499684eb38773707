#include "platform/probes/dns_probe.h"

#include "platform/sockets/winsock.h"
#include "platform/core/service.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

NameStatus StatusOfLookup(DWORD error)
{
    switch (error) {
    case 0: return NameStatus::Resolves;
    case WSAHOST_NOT_FOUND: // NXDOMAIN
    case WSANO_DATA: return NameStatus::NoSuchName;
    default: return NameStatus::NoAnswer;
    }
}

// Shared with the look-up's thread, which may outlive the wait.
struct Lookup {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    DWORD error = 0;
    IPAddr address = 0;
};

} // namespace

NameAnswer ResolveWithin(const std::string& name, int timeoutMs)
{
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, name] {
            HostEntry entry;
            const DWORD error = service<Winsock>().lookup(name, entry);
            std::lock_guard hold(lookup->lock);
            lookup->error = error;
            lookup->address = error == 0 && !entry.addresses.empty() ? entry.addresses.front() : 0;
            lookup->done = true;
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {};
    }
    std::unique_lock hold(lookup->lock);
    if (!lookup->finished.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return lookup->done; }))
        return {NameStatus::NoAnswer, 0};
    return {StatusOfLookup(lookup->error), lookup->address};
}

} // namespace platform
