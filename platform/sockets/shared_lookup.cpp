/*
 * Looks up a host name with a time limit while callers asking for the same name share one thread.
 * LookupWithin joins or starts a Flight and waits on it; Ask does the look-up, stores the result
 * and wakes the waiters. The table's mutex guards the map and the fields of each Flight. Results
 * are not cached: a finished flight leaves the table.
 */
#include "platform/sockets/shared_lookup.h"

#include "platform/core/service.h"
#include "platform/sockets/running_lookups.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// One look-up in flight, shared by everyone waiting for the same name.
struct Flight {
    std::condition_variable finished;
    bool done = false;
    DWORD error = 0;
    HostEntry entry;
};

struct FlightTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Flight>> inFlight;
};

FlightTable& flights()
{
    static auto* table = new FlightTable; // look-up threads may outlive static destruction
    return *table;
}

// Names differ in case only as text: the resolver treats them alike.
std::string KeyOf(const std::string& name)
{
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return key;
}

void Ask(const std::string& key, const std::string& name, const std::shared_ptr<Flight>& flight,
         const std::shared_ptr<detail::RunningLookup>&)
{
    HostEntry entry;
    // Done without the table's lock, so other names can start and waiters can time out meanwhile.
    const DWORD error = service<Winsock>().lookup(name, entry);
    FlightTable& table = flights();
    std::lock_guard lock(table.mutex);
    flight->error = error;
    flight->entry = std::move(entry);
    flight->done = true;
    // Removed in the same locked step that sets done, so a flight found in the table is still
    // unfinished.
    if (auto it = table.inFlight.find(key); it != table.inFlight.end() && it->second == flight)
        table.inFlight.erase(it);
    flight->finished.notify_all();
}

} // namespace

BoundedLookup LookupWithin(const std::string& name, int timeoutMs)
{
    // Taken before the lock, so time spent getting it counts too. A negative timeout counts as 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const std::string key = KeyOf(name);
    FlightTable& table = flights();
    std::unique_lock lock(table.mutex);
    // Adds an empty slot for a new name, which the catch below has to erase again.
    std::shared_ptr<Flight>& slot = table.inFlight[key];
    if (!slot) {
        auto flight = std::make_shared<Flight>();
        try {
            std::thread(Ask, key, name, flight, std::make_shared<detail::RunningLookup>()).detach();
        } catch (const std::system_error&) {
            table.inFlight.erase(key);
            return {};
        }
        // The lock is still held, so Ask cannot finish before its flight is in the table.
        slot = flight;
    }
    // A copy is needed: waiting releases the lock, and Ask then erases the entry that slot refers
    // to.
    const std::shared_ptr<Flight> flight = slot;
    // A timeout ends only this caller's wait. The look-up goes on, and a later call for the name
    // can join it.
    if (!flight->finished.wait_until(lock, deadline, [&] { return flight->done; }))
        return {true, false, 0, {}};
    return {true, true, flight->error, flight->entry};
}

} // namespace platform
