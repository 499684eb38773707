// What a user without root gets from Release and Renew of each client driven by commands or
// signals. Played in a child process that gives up root first when the test has it; the commands
// are recorded by the fake runner, never run.

#include "platform/core/system_message.h"
#include "platform/dhcp/client_driver.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/fake_process_runner.h"
#include "tests/support/fake_process_table.h"
#include "tests/support/link_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <unistd.h>

using namespace platform;
using nk_test::FakeProcessRunner;
using nk_test::FakeProcessTable;
using Args = std::vector<std::string>;
using Answer = std::function<CommandResult(const Args&)>;

namespace {

constexpr uid_t kNobody = 65534;

struct Outcome {
    DWORD release = 0;
    DWORD renew = 0;
    std::vector<Args> commands;
    size_t sentSignals = 0;
};

// Release then renew of "lo" as the one client `comm` runs for it, all a user can tell of root's
// processes; `answer` is the commands' result.
Outcome ReleaseAndRenew(const std::string& comm, const Args& argv, const std::string& networkdLeases = {},
                        const Answer& answer = nullptr)
{
    FakeProcessTable table;
    FakeProcessRunner runner;
    if (answer)
        runner.answer = answer;
    table.add(4321, comm, argv, ProcessTrust::RootUnverified);
    DhcpSettings settings;
    if (!networkdLeases.empty())
        settings.networkdLeases = networkdLeases;
    const auto clients = MakeLinuxDhcpClients(settings);
    Outcome out;
    out.release = clients->release("lo");
    out.renew = clients->renew("lo");
    out.commands = runner.commands;
    out.sentSignals = table.sentSignals.size();
    return out;
}

bool DropRoot()
{
    return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                                ::setresuid(kNobody, kNobody, kNobody) == 0);
}

// The exit of a death-test child: 0 when the outcome is the expected one, else 1 after saying
// what it was.
int Verdict(const Outcome& o, DWORD release, DWORD renew, const std::vector<Args>& commands)
{
    std::fprintf(stderr, "release %#x, renew %#x, %zu commands, %zu signals\n", o.release, o.renew,
                 o.commands.size(), o.sentSignals);
    return o.release == release && o.renew == renew && o.commands == commands && o.sentSignals == 0 ? 0 : 1;
}

class WithoutRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // networkd's lease of "lo", by the interface's index, where the user may look.
        std::filesystem::permissions(leases.path(), std::filesystem::perms(0755));
        WriteFileBytes(leases.file("1"), "ADDRESS=198.18.1.100\nSERVER_ADDRESS=198.18.1.2\nLIFETIME=3600\n");
    }
    TempDir leases;
};

} // namespace

TEST_F(WithoutRootTest, ClientsDrivenByCommandsOrSignalsNeedRoot)
{
    const struct {
        std::string comm;
        Args argv;
    } clients[] = {
        {"dhclient", {"/usr/sbin/dhclient", "-4", "-pf", "/run/d.pid", "-lf", "/var/lib/dhcp/d.leases", "lo"}},
        {"dhcpcd", {"dhcpcd: lo [ip4]"}},
        {"udhcpc", {"udhcpc", "-i", "lo"}},
    };
    for (const auto& c : clients)
        EXPECT_EXIT(std::_Exit(DropRoot() ? Verdict(ReleaseAndRenew(c.comm, c.argv), NK_ERROR_DHCP_NEEDS_ROOT,
                                                     NK_ERROR_DHCP_NEEDS_ROOT, {})
                                          : 3),
                    ::testing::ExitedWithCode(0), "")
            << c.comm;
    EXPECT_EQ(SystemMessageText(NK_ERROR_DHCP_NEEDS_ROOT),
              "Only root can control the DHCP client of this network interface");
}

// networkd renews for a user where polkit allows; taking the link down or up again takes root.
// As root the child switches loopback on in a namespace of its own, so a run where it is down
// (as `unshare -n` leaves it) still sees the link up.
TEST_F(WithoutRootTest, NetworkdRenewsThroughPolkitWhileTheLinkIsUp)
{
    const Args networkd{"/lib/systemd/systemd-networkd"};
    const auto refused = [](const Args&) {
        return FakeProcessRunner::Exited(1, "Failed to renew dynamic configuration of interface lo: Access denied\n");
    };
    const auto ownLoopbackAsUser = [] { return nk_test::LoopbackUpInOwnNamespace() && DropRoot(); };
    EXPECT_EXIT(std::_Exit(ownLoopbackAsUser() ? Verdict(ReleaseAndRenew("systemd-network", networkd, leases.path()),
                                                         NK_ERROR_DHCP_NEEDS_ROOT, NO_ERROR, {{"networkctl", "renew", "lo"}})
                                               : 3),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::_Exit(ownLoopbackAsUser()
                               ? Verdict(ReleaseAndRenew("systemd-network", networkd, leases.path(), refused),
                                         NK_ERROR_DHCP_NEEDS_ROOT, ERROR_ACCESS_DENIED, {{"networkctl", "renew", "lo"}})
                               : 3),
                ::testing::ExitedWithCode(0), "");
}

// A link that is down (as after a release) comes back with "networkctl up", root's alone. The
// child makes a network namespace of its own, whose loopback starts down.
TEST_F(WithoutRootTest, NetworkdBringsADownLinkUpOnlyForRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "skipped: a network namespace of the test's own needs root";
    const Args networkd{"/lib/systemd/systemd-networkd"};
    EXPECT_EXIT(std::_Exit(::unshare(CLONE_NEWNET) == 0
                               ? Verdict(ReleaseAndRenew("systemd-network", networkd, leases.path()), NO_ERROR, NO_ERROR,
                                         {{"networkctl", "down", "lo"}, {"networkctl", "up", "lo"}})
                               : 3),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::_Exit(::unshare(CLONE_NEWNET) == 0 && DropRoot()
                               ? Verdict(ReleaseAndRenew("systemd-network", networkd, leases.path()),
                                         NK_ERROR_DHCP_NEEDS_ROOT, NK_ERROR_DHCP_NEEDS_ROOT, {})
                               : 3),
                ::testing::ExitedWithCode(0), "");
}
