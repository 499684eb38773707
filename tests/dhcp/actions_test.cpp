// The window's Release and Renew: every message of the failure table, no refresh after a failure,
// the refresh after a success, and the selection set back with its adapter's fields.

#include "netconfig/conIPConfig.h"
#include "tests/support/fake_ip_helper.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

using namespace platform;
using nk_test::FakeIpHelper;

namespace {

// Runs the real window actions against a fake IP helper and recorded dialogs. Tests change the
// helper's lists or result codes, trigger an action, then read back the calls, messages and
// fields. The window is declared last, so it is destroyed before the helper and the dialogs.
class DhcpActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the middle adapter is without DHCP. The interface indexes 2, 3 and 4 differ from
        // the list positions 0, 1 and 2, so a call made with a position instead of an index would
        // show.
        helper.adapterList = {FakeIpHelper::Adapter("lan0", "Lab NIC", true, "198.18.1.100"),
                              FakeIpHelper::Adapter("lan1", "Static NIC", false, "198.18.2.10"),
                              FakeIpHelper::Adapter("lan2", "Second NIC", true, "198.18.3.100")};
        helper.interfaces = {FakeIpHelper::Interface("lan0", 2), FakeIpHelper::Interface("lan1", 3),
                             FakeIpHelper::Interface("lan2", 4)};
        window = std::make_unique<nk_test::TestWindow>();
    }

    // Fills the list and selects an adapter as a user would. The change handler is called directly
    // because Qt sends no index change when the position is already current. The counters are
    // copied last, so later comparisons count only what the tested action does.
    void populateAndChoose(int position)
    {
        window->RefreshInfo();
        window->cboAdapter->setCurrentIndex(position);
        window->cboAdapterChange();
        refreshesBefore = helper.refreshes;
        interfaceCallsBefore = helper.interfaceCalls;
    }

    FakeIpHelper helper;
    nk_test::RecordingDialogs dialogs;
    std::unique_ptr<nk_test::TestWindow> window;
    int refreshesBefore = 0;
    int interfaceCallsBefore = 0;
};

} // namespace

TEST_F(DhcpActionsTest, NothingSelectedDoesNothing)
{
    // The handlers are called directly, since triggering a disabled action would never reach them.
    window->actReleaseExecute();
    window->actRenewExecute();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(dialogs.exceptions.isEmpty());
    EXPECT_EQ(helper.interfaceCalls, 0);
}

TEST_F(DhcpActionsTest, AdapterWithoutDhcpAfterATestPassEnabledTheButtons)
{
    populateAndChoose(1);
    // Qt ignores trigger() on a disabled action, so the buttons have to be enabled for the refusal
    // itself to be tested.
    window->actRelease->setEnabled(true); // as the end of a test pass does
    window->actRenew->setEnabled(true);
    window->actRelease->trigger();
    window->actRenew->trigger();
    // The refusal reaches the user as an exception message, not through the error dialog that
    // failed calls use.
    EXPECT_EQ(dialogs.exceptions, (QStringList{"Unable to release IP address, this adapter isnt using DHCP:\rStatic NIC",
                                               "Unable to renew DHCP lease, this adapter isnt using DHCP:\rStatic NIC"}));
    EXPECT_EQ(helper.interfaceCalls, interfaceCallsBefore);
    EXPECT_TRUE(helper.calls.empty());
    EXPECT_EQ(window->cboAdapter->currentIndex(), 1);
}

TEST_F(DhcpActionsTest, FailuresShowTheirMessageWithoutRefreshAndSetTheSelectionBack)
{
    // A missing DHCP answer has a sentence of its own; the other codes put their description after
    // "Problem releasing" or "Problem renewing".
    struct Case {
        bool release;
        DWORD result;
        QString message;
    } cases[] = {
        {true, NK_ERROR_NO_DHCP_ANSWER, "Problem releasing DHCP address, the server or network is not available."},
        {false, NK_ERROR_NO_DHCP_ANSWER, "Problem renewing DHCP address, the server or network is not available."},
        {true, ERROR_ACCESS_DENIED, "Problem releasing DHCP address:\rAccess is denied"},
        {false, NK_ERROR_DHCP_NEEDS_ROOT,
         "Problem renewing DHCP address:\rOnly root can control the DHCP client of this network interface\rRun "
         "Netkestrel as root (sudo), or let NetworkManager manage the adapter: it lets the desktop's user release "
         "and renew."},
        {false, NK_ERROR_NO_DHCP_CLIENT,
         "Problem renewing DHCP address:\rNo supported DHCP client manages this network interface"},
    };
    // Selected once for all cases, so each failure must leave the selection fit for the next one.
    populateAndChoose(2);
    for (const auto& c : cases) {
        dialogs.errors.clear();
        helper.releaseResult = helper.renewResult = c.result;
        c.release ? window->actRelease->trigger() : window->actRenew->trigger();
        EXPECT_EQ(dialogs.errors, QStringList{c.message});
        EXPECT_EQ(helper.refreshes, refreshesBefore);
        EXPECT_EQ(window->cboAdapter->currentIndex(), 2);
        EXPECT_EQ(window->edLocalIP->text(), "198.18.3.100");
    }
    // The 4 is the interface index of lan2, not its position 2 in the list. The calls are not
    // cleared between cases, so this is the last one.
    EXPECT_EQ(helper.calls.back(), "renew 4 lan2");
}

TEST_F(DhcpActionsTest, InterfaceNotFound)
{
    populateAndChoose(2);
    // Removes lan2's interface after the list was filled: the adapter can still be chosen, but the
    // lookup at renew time no longer finds it.
    helper.interfaces.pop_back();
    window->actRenew->trigger();
    EXPECT_EQ(dialogs.exceptions, QStringList{"Unable to find interface for this adapter:\rSecond NIC"});
    EXPECT_TRUE(helper.calls.empty());
}

TEST_F(DhcpActionsTest, SuccessRefreshesAndTheRestoredAdapterShowsItsFields)
{
    populateAndChoose(2);
    // The new address is put in place before the renew, so the field can show .101 only if the
    // adapters were read again afterwards.
    helper.adapterList[2] = FakeIpHelper::Adapter("lan2", "Second NIC", true, "198.18.3.101");
    window->actRenew->trigger();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(helper.refreshes, refreshesBefore + 1);
    EXPECT_EQ(window->cboAdapter->currentIndex(), 2);
    EXPECT_EQ(window->edLocalIP->text(), "198.18.3.101");
    EXPECT_TRUE(window->actRelease->isEnabled());
}

TEST_F(DhcpActionsTest, SuccessWithAShorterFreshListLeavesNothingSelected)
{
    populateAndChoose(2);
    // Position 2 no longer exists in the fresh list. The selection must become none, with the
    // address field emptied, rather than move to another adapter.
    helper.adapterList.resize(1);
    window->actRelease->trigger();
    EXPECT_EQ(helper.refreshes, refreshesBefore + 1);
    EXPECT_EQ(window->cboAdapter->currentIndex(), -1);
    EXPECT_EQ(window->edLocalIP->text(), "");
}

TEST_F(DhcpActionsTest, ReleaseOnTheOnlyAdapterKeepsItSelected)
{
    helper.adapterList.resize(1);
    populateAndChoose(0);
    // A released adapter has no address. The empty field here belongs to a selected adapter,
    // unlike in the test above, where nothing is selected.
    helper.adapterList[0] = FakeIpHelper::Adapter("lan0", "Lab NIC", true, "");
    window->actRelease->trigger();
    EXPECT_EQ(helper.calls, std::vector<std::string>{"release 2 lan0"});
    EXPECT_EQ(window->cboAdapter->currentIndex(), 0);
    EXPECT_EQ(window->edLocalIP->text(), "");
}
