#pragma once
// One pattern for every operating-system service of the platform layer: a narrow interface with
// one real Linux implementation, reached through service<I>(), and a fake that a test installs
// for its scope with ScopedService. Production code never knows which one it talks to.
//
//   struct Clock { virtual ~Clock() = default; virtual uint32_t ticks() = 0; static Clock& real(); };
//   platform::service<Clock>().ticks();
//   FakeClock fake; platform::ScopedService<Clock> use(fake);

#include <atomic>

namespace platform {

template <class Interface>
struct ServiceSlot {
    static inline std::atomic<Interface*> current{nullptr};
};

template <class Interface>
Interface& service()
{
    if (Interface* s = ServiceSlot<Interface>::current.load(std::memory_order_acquire))
        return *s;
    return Interface::real();
}

// Installs a fake for the lifetime of this object and puts back whatever was there before.
// Install fakes before starting threads that use the service.
template <class Interface>
class ScopedService {
public:
    explicit ScopedService(Interface& replacement)
        : previous_(ServiceSlot<Interface>::current.exchange(&replacement))
    {
    }
    ~ScopedService() { ServiceSlot<Interface>::current.store(previous_); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    Interface* previous_;
};

} // namespace platform
