/*
 * Reads the calling thread's capability sets from the kernel, changes the CAP_NET_RAW bit in that
 * copy and writes the whole copy back. Raising and lowering share one helper, which a scope object
 * reaches at both ends; dropping clears the bit in all three sets, and after a successful drop
 * raising does nothing. Failures are not reported, so the query functions tell what really holds.
 */
#include "platform/core/raw_capability.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// The raw system calls: libcap is not worth a dependency for one bit.
struct CapabilitySets {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool read() { return syscall(SYS_capget, &header, data) == 0; }
    bool write() { return syscall(SYS_capset, &header, data) == 0; }
    __user_cap_data_struct& word() { return data[CAP_NET_RAW / 32]; }
};

constexpr std::uint32_t kNetRaw = 1U << (CAP_NET_RAW % 32);

void setEffective(bool on)
{
    CapabilitySets sets;
    // The kernel refuses an effective bit that is not permitted, so nothing is attempted without
    // it.
    if (!sets.read() || !(sets.word().permitted & kNetRaw))
        return;
    const std::uint32_t effective = on ? sets.word().effective | kNetRaw : sets.word().effective & ~kNetRaw;
    if (effective == sets.word().effective)
        return;
    sets.word().effective = effective;
    sets.write();
}

bool inSet(unsigned capability, __u32 __user_cap_data_struct::*set)
{
    CapabilitySets sets;
    // The bound comes first because it guards the array index: capability 38 is bit 6 of word 1.
    return capability < 32 * _LINUX_CAPABILITY_U32S_3 && sets.read()
        && (sets.data[capability / 32].*set >> (capability % 32) & 1);
}

} // namespace

void LowerRawCapability()
{
    // Keeps the error of a failed socket() readable after the scope's destructor has run.
    const int saved = errno;
    setEffective(false);
    errno = saved;
}

void DropRawCapability()
{
    const int saved = errno;
    CapabilitySets sets;
    if (sets.read()) {
        sets.word().effective &= ~kNetRaw;
        sets.word().permitted &= ~kNetRaw;
        sets.word().inheritable &= ~kNetRaw;
        sets.write();
    }
    errno = saved;
}

bool HasEffectiveCapability(unsigned capability) { return inSet(capability, &__user_cap_data_struct::effective); }

bool HasPermittedCapability(unsigned capability) { return inSet(capability, &__user_cap_data_struct::permitted); }

RawCapabilityRaised::RawCapabilityRaised() { setEffective(true); }

RawCapabilityRaised::~RawCapabilityRaised() { LowerRawCapability(); }

} // namespace platform
