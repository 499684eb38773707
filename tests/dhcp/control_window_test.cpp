// Release and Renew in the window for a user who may not use them: the adapter's dhclient is
// root's and the user is not, so both are disabled and their tool-tips say why and what would
// allow it; decided again on every change of adapter and every refresh of the page, and kept through a test
// pass. The DHCP clients are the real ones over fake processes and rights; nothing runs.

#include "netconfig/conIPConfig.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "session/pass_session.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/fake_dhcp_host.h"
#include "tests/support/fake_ip_helper.h"
#include "tests/support/fake_process_runner.h"
#include "tests/support/fake_process_table.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>

#include <optional>

using namespace platform;
using nk_test::FakeIpHelper;

namespace {

const QString kNeedsRoot = "Only root can control this adapter's dhclient. Run Netkestrel as root (sudo), or let "
                           "NetworkManager manage the adapter: it lets the desktop's user release and renew.";

class DhcpControlWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.interfaces = {{"lan0", 2}, {"lan1", 3}};
        host.rights = false;
        table.add(4321, "dhclient",
                  {"/usr/sbin/dhclient", "-4", "-pf", "/run/d.pid", "-lf", "/var/lib/dhcp/d.leases", "lan0"},
                  ProcessTrust::RootUnverified);
        settings.system = {state.file("interfaces"), state.file("connections"), {state.file("network")},
                           state.file("dhcpcd.conf"), state.file("networkd.service"), state.file("dhcpcd.service")};
        startClients();

        helper.adapterList = {FakeIpHelper::Adapter("lan0", "Lab NIC", true, "198.18.1.100"),
                              FakeIpHelper::Adapter("lan1", "Static NIC", false, "198.18.2.10")};
        helper.interfaces = {FakeIpHelper::Interface("lan0", 2), FakeIpHelper::Interface("lan1", 3)};
        helper.startThroughDhcpClients = true;
        window = std::make_unique<nk_test::TestWindow>();
    }

    // The clients as a program started now finds them: its look at the processes is its own.
    void startClients()
    {
        useClients.reset();
        clients = MakeLinuxDhcpClients(settings);
        useClients.emplace(*clients);
    }

    void choose(int position)
    {
        window->cboAdapter->setCurrentIndex(position);
        window->cboAdapterChange();
    }

    // Both actions and their buttons: enabled or not, and the tool-tip.
    void expectActions(bool enabled, const QString& tip)
    {
        for (QAction* action : {window->actRelease, window->actRenew})
            EXPECT_EQ(action->isEnabled(), enabled) << action->text().toStdString();
        for (QPushButton* button : {window->Button3, window->Button4}) {
            EXPECT_EQ(button->isEnabled(), enabled) << button->text().toStdString();
            EXPECT_EQ(button->toolTip(), tip) << button->text().toStdString();
        }
    }

    TempDir state;
    DhcpSettings settings;
    nk_test::FakeDhcpHost host;
    nk_test::FakeProcessTable table;
    nk_test::FakeProcessRunner runner;
    std::unique_ptr<DhcpClients> clients;
    std::optional<ScopedService<DhcpClients>> useClients;
    FakeIpHelper helper;
    nk_test::RecordingDialogs dialogs;
    std::unique_ptr<nk_test::TestWindow> window;
};

} // namespace

TEST_F(DhcpControlWindowTest, AUserOfRootsDhclientFindsThemDisabledWithWhyAndWhatWouldAllowIt)
{
    window->RefreshInfo();
    ASSERT_EQ(window->cboAdapter->currentIndex(), 0);
    expectActions(false, kNeedsRoot);

    // The end of a test pass opens them for any adapter, but not for a user who cannot use them.
    emit window->session().sweeping(true);
    emit window->session().sweeping(false);
    expectActions(false, kNeedsRoot);

    choose(1); // no DHCP: closed for that reason alone
    expectActions(false, "");
    choose(0);
    expectActions(false, kNeedsRoot);

    // Root's own run, decided again at the next refresh and change of adapter.
    host.rights = true;
    table.processes.front().trust = ProcessTrust::Verified;
    startClients();
    window->RefreshInfo();
    expectActions(true, "");
    host.rights = false;
    choose(0);
    expectActions(false, kNeedsRoot);

    EXPECT_TRUE(runner.commands.empty());
    EXPECT_TRUE(table.sentSignals.empty());
    EXPECT_TRUE(helper.calls.empty());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
}

// Rights lost between the choice of adapter and the press: the action is refused, and the dialog
// says what would allow it too.
TEST_F(DhcpControlWindowTest, ARefusedActionsDialogGivesTheRemedy)
{
    host.rights = true;
    table.processes.front().trust = ProcessTrust::Verified;
    window->RefreshInfo();
    ASSERT_TRUE(window->actRenew->isEnabled());
    host.rights = false;
    window->actRenew->trigger();
    EXPECT_EQ(dialogs.errors,
              QStringList{"Problem renewing DHCP address:\rOnly root can control the DHCP client of this network "
                          "interface\rRun Netkestrel as root (sudo), or let NetworkManager manage the adapter: it "
                          "lets the desktop's user release and renew."});
    EXPECT_TRUE(runner.commands.empty());
    EXPECT_TRUE(table.sentSignals.empty());
}
