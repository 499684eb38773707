// dhclient, dhcpcd and udhcpc are driven by commands and signals that only root may give: a user
// is told that root is needed, not that access was denied, and nothing runs. Played in a child
// process that gives up root first when the test has it.

#include "fakes.h"
#include "platform/core/service.h"
#include "platform/core/system_message.h"
#include "platform/dhcp/client_driver.h"
#include "platform/dhcp/linux_dhcp_clients.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <unistd.h>

using namespace platform;

namespace {

constexpr uid_t kNobody = 65534;

// The child's exit: 0 when release and renew both said root is needed and nothing was run.
int ReleaseAndRenewAsUser(const std::string& comm, const std::vector<std::string>& argv)
{
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0))
        return 3;
    FakeProcessTable table;
    FakeProcessRunner runner;
    ScopedService<ProcessTable> useTable(table);
    ScopedService<ProcessRunner> useRunner(runner);
    table.add(4321, comm, argv, ProcessTrust::RootUnverified); // all a user can tell of root's client
    const auto clients = MakeLinuxDhcpClients(DhcpSettings{});
    const DWORD released = clients->release("lo");
    const DWORD renewed = clients->renew("lo");
    std::fprintf(stderr, "release %#x, renew %#x, %zu commands, %zu signals\n", released, renewed,
                 runner.commands.size(), table.signals.size());
    const bool told = released == NK_ERROR_DHCP_NEEDS_ROOT && renewed == NK_ERROR_DHCP_NEEDS_ROOT;
    return told && runner.commands.empty() && table.signals.empty() ? 0 : 1;
}

} // namespace

TEST(WithoutRootTest, ClientsDrivenByCommandsOrSignalsNeedRoot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::string comm;
        std::vector<std::string> argv;
    } clients[] = {
        {"dhclient", {"/usr/sbin/dhclient", "-4", "-pf", "/run/d.pid", "-lf", "/var/lib/dhcp/d.leases", "lo"}},
        {"dhcpcd", {"dhcpcd: lo [ip4]"}},
        {"udhcpc", {"udhcpc", "-i", "lo"}},
    };
    for (const auto& c : clients)
        EXPECT_EXIT(std::_Exit(ReleaseAndRenewAsUser(c.comm, c.argv)), ::testing::ExitedWithCode(0), "")
            << c.comm;
    EXPECT_EQ(SystemMessageText(NK_ERROR_DHCP_NEEDS_ROOT),
              "Only root can control the DHCP client of this network interface");
}
