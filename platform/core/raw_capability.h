#pragma once
// CAP_NET_RAW is kept out of the effective set except while an ICMP socket is opened, so that a
// program given the capability (setcap cap_net_raw+ep) runs nothing else with it: no plugin, no
// library code. Capabilities belong to each thread on Linux and new threads copy their creator's,
// so the program lowers it first thing in main, before any other thread exists. Without root, it
// then gives the capability up altogether once its raw sockets are open (raw_sockets.h).

namespace platform {

// Clears CAP_NET_RAW from the calling thread's effective set; it stays permitted.
void LowerRawCapability();

// Gives CAP_NET_RAW up for good (permitted and inheritable too): for a program that cannot
// trust what it would load while holding it.
void DropRawCapability();

// Whether the calling thread holds the capability (CAP_*) in its effective set.
bool HasEffectiveCapability(unsigned capability);

// Whether the calling thread may raise the capability (CAP_*): it is in the permitted set.
bool HasPermittedCapability(unsigned capability);

// For one scope: CAP_NET_RAW raised where it is permitted, and lowered again at the end (also
// where it was effective before). errno survives the end of the scope.
class RawCapabilityRaised {
public:
    RawCapabilityRaised();
    ~RawCapabilityRaised();
    RawCapabilityRaised(const RawCapabilityRaised&) = delete;
    RawCapabilityRaised& operator=(const RawCapabilityRaised&) = delete;
};

} // namespace platform
