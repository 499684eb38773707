/*
 * Checks the Linux interface table and the release and renew calls that take its entries. The
 * first test reads the machine's real interfaces and compares them with the kernel's list; the
 * others build entries by hand and let fake DHCP clients record what reaches them. Those use the
 * loopback interface, which the table leaves out but which gives a real name and index without
 * depending on the machine's network cards.
 */
#include "platform/core/code_page.h"
#include "platform/dhcp/dhcp_client.h"
#include "platform/dhcp/kernel_interfaces.h"
#include "platform/iphelper/ip_helper.h"
#include "tests/support/fake_dhcp_clients.h"
#include "tests/support/fake_ip_helper.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <net/if.h>

using namespace platform;
using nk_test::FakeIpHelper;


TEST(InterfaceTable, SizeQueryThenOneEntryPerNonLoopbackInterface)
{
    DWORD length = 0;
    ASSERT_EQ(LinuxGetInterfaceInfo(nullptr, &length), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GE(length, sizeof(IP_INTERFACE_INFO));
    // One byte under the reported size, to show that a short buffer is refused and not partly
    // filled.
    DWORD small = length - 1;
    std::unique_ptr<std::byte[]> buffer(new std::byte[length]());
    auto* info = reinterpret_cast<IP_INTERFACE_INFO*>(buffer.get());
    EXPECT_EQ(LinuxGetInterfaceInfo(info, &small), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(LinuxGetInterfaceInfo(info, &length), NO_ERROR);

    const auto kernel = NonLoopbackInterfaces();
    // The entries are compared by position, so the table must keep the order of
    // NonLoopbackInterfaces as well as its count.
    ASSERT_EQ(info->NumAdapters, static_cast<std::int32_t>(kernel.size()));
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const IP_ADAPTER_INDEX_MAP& e = info->Adapter[i];
        const std::string name = WideToCodePage(e.Name, MAX_ADAPTER_NAME);
        EXPECT_EQ(name, kernel[i].name);
        EXPECT_EQ(e.Index, ::if_nametoindex(name.c_str()));
        EXPECT_NE(name, "lo");
    }
    // A missing length is an invalid parameter even when the buffer is good.
    EXPECT_EQ(LinuxGetInterfaceInfo(info, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(InterfaceTable, ReleaseAndRenewReachTheClientOfTheNamedInterfaceOnly)
{
    nk_test::FakeDhcpClients clients;
    const DWORD lo = ::if_nametoindex("lo");
    IP_ADAPTER_INDEX_MAP entry = FakeIpHelper::Interface("lo", lo);
    EXPECT_EQ(LinuxIpReleaseAddress(&entry), NO_ERROR);
    EXPECT_EQ(LinuxIpRenewAddress(&entry), NO_ERROR);
    // From here the fake client fails, which shows that its own error comes back unchanged.
    clients.result = NK_ERROR_NO_DHCP_ANSWER;
    EXPECT_EQ(LinuxIpRenewAddress(&entry), NK_ERROR_NO_DHCP_ANSWER);

    // Name and index must both match: if lo has index 1, this entry says 1001 and is refused
    // although the name exists.
    IP_ADAPTER_INDEX_MAP stale = FakeIpHelper::Interface("lo", lo + 1000); // gone, or another interface took the name
    IP_ADAPTER_INDEX_MAP unknown = FakeIpHelper::Interface("nosuchif0", 7);
    EXPECT_EQ(LinuxIpReleaseAddress(&stale), NK_ERROR_NO_SUCH_INTERFACE);
    EXPECT_EQ(LinuxIpRenewAddress(&unknown), NK_ERROR_NO_SUCH_INTERFACE);
    EXPECT_EQ(LinuxIpReleaseAddress(nullptr), ERROR_INVALID_PARAMETER);
    // Only the three calls with a matching entry arrive; the stale, unknown and null ones are
    // turned away before any client is asked.
    EXPECT_EQ(clients.calls, (std::vector<std::string>{"release lo", "renew lo", "renew lo"}));
}

TEST(InterfaceTable, StartedReleaseAndRenewReachTheSameClient)
{
    nk_test::FakeDhcpClients clients;
    clients.result = NK_ERROR_NO_DHCP_ANSWER;
    const DWORD lo = ::if_nametoindex("lo");
    std::vector<DWORD> heard;
    // Collects results in the order they are delivered, through a reference to heard.
    const auto hear = [&](DWORD r) { heard.push_back(r); };
    LinuxStartAddressAction(DhcpAction::Release, FakeIpHelper::Interface("lo", lo), nullptr, hear);
    LinuxStartAddressAction(DhcpAction::Renew, FakeIpHelper::Interface("lo", lo), nullptr, hear);
    LinuxStartAddressAction(DhcpAction::Renew, FakeIpHelper::Interface("lo", lo + 1000), nullptr, hear);
    // Read straight after the starts with no wait, so each callback must have run by the time its
    // start returns. The stale entry reports its error through the callback too, giving three
    // results for two client calls.
    EXPECT_EQ(heard, (std::vector<DWORD>{NK_ERROR_NO_DHCP_ANSWER, NK_ERROR_NO_DHCP_ANSWER, NK_ERROR_NO_SUCH_INTERFACE}));
    EXPECT_EQ(clients.calls, (std::vector<std::string>{"release lo", "renew lo"}));
}
