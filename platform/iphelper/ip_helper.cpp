/*
 * Routes the IP helper calls through a replaceable service object. The free functions look up
 * service<IpHelper>() on each call and forward to its virtual method of the same name.
 * LinuxIpHelper, the object behind IpHelper::real(), passes the calls on to the Linux functions.
 * Callers of the free functions therefore stay unchanged when another helper answers.
 */
#include "platform/iphelper/ip_helper.h"

#include "platform/core/service.h"
#include "platform/iphelper/ipv6_facts.h"

namespace platform {

namespace {
// The Linux prefix matters in these methods: an unprefixed call would find the member itself first
// and recurse without end.
struct LinuxIpHelper final : IpHelper {
    DWORD GetNetworkParams(FIXED_INFO* i, DWORD* l) override { return LinuxGetNetworkParams(i, l); }
    DWORD GetAdaptersInfo(IP_ADAPTER_INFO* i, DWORD* l) override { return LinuxGetAdaptersInfo(i, l); }
    DWORD GetInterfaceInfo(IP_INTERFACE_INFO* i, DWORD* l) override { return LinuxGetInterfaceInfo(i, l); }
    DWORD IpReleaseAddress(IP_ADAPTER_INDEX_MAP* a) override { return LinuxIpReleaseAddress(a); }
    DWORD IpRenewAddress(IP_ADAPTER_INDEX_MAP* a) override { return LinuxIpRenewAddress(a); }
    void StartAddressAction(DhcpAction action, const IP_ADAPTER_INDEX_MAP& a, QObject* context, DhcpDone done) override
    {
        LinuxStartAddressAction(action, a, context, std::move(done));
    }
    void CheckAddressControl(const IP_ADAPTER_INDEX_MAP& a, QObject* context, DhcpControlDone done) override
    {
        LinuxCheckAddressControl(a, context, std::move(done));
    }
    DWORD GetIpv6Facts(Ipv6Facts& facts) override { return ReadIpv6Facts(facts); }
};
} // namespace

// Clears the caller's record before reporting success, so results of an earlier call cannot pass
// for this helper's answer.
DWORD IpHelper::GetIpv6Facts(Ipv6Facts& facts)
{
    facts = {};
    return NO_ERROR;
}

IpHelper& IpHelper::real()
{
    // Built on the first call, which the language makes thread-safe, and kept until program exit,
    // so callers may hold the reference.
    static LinuxIpHelper helper;
    return helper;
}

DWORD GetNetworkParams(FIXED_INFO* i, DWORD* l) { return service<IpHelper>().GetNetworkParams(i, l); }
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* i, DWORD* l) { return service<IpHelper>().GetAdaptersInfo(i, l); }
DWORD GetInterfaceInfo(IP_INTERFACE_INFO* i, DWORD* l) { return service<IpHelper>().GetInterfaceInfo(i, l); }
DWORD IpReleaseAddress(IP_ADAPTER_INDEX_MAP* a) { return service<IpHelper>().IpReleaseAddress(a); }
DWORD IpRenewAddress(IP_ADAPTER_INDEX_MAP* a) { return service<IpHelper>().IpRenewAddress(a); }
void StartAddressAction(DhcpAction action, const IP_ADAPTER_INDEX_MAP& a, QObject* context, DhcpDone done)
{
    service<IpHelper>().StartAddressAction(action, a, context, std::move(done));
}
void CheckAddressControl(const IP_ADAPTER_INDEX_MAP& a, QObject* context, DhcpControlDone done)
{
    service<IpHelper>().CheckAddressControl(a, context, std::move(done));
}
DWORD GetIpv6Facts(Ipv6Facts& facts) { return service<IpHelper>().GetIpv6Facts(facts); }

} // namespace platform
