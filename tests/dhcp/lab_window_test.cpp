// Release and Renew pressed in the real window, in the lab's PC: the page shows what the kernel and
// the DHCP server then hold.

#include "tests/support/lab_env.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

namespace {

// The recorder is declared before the window, so it is built first and destroyed last, and
// outlives the window that reports to it. The window is held by pointer because it is made only
// after the lab check.
class LabWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Outside the lab this macro returns from SetUp with a skip, so the window stays null and
        // the test body does not run.
        NK_REQUIRE_LAB();
        window = std::make_unique<nk_test::TestWindow>();
        window->actPopulateExecute();
        ASSERT_TRUE(dialogs.exceptions.isEmpty()) << dialogs.exceptions.join("|").toStdString();
    }

    // Chooses an adapter as the user does; false when the page does not list it.
    bool choose(const std::string& adapterName)
    {
        // The first entry containing the name wins, so "lan1" would also match "lan10". The change
        // handler is called directly because setCurrentIndex emits no change signal when the index
        // is already current.
        for (int i = 0; i < window->cboAdapter->count(); ++i) {
            if (window->cboAdapter->itemText(i).toStdString().find(adapterName) != std::string::npos) {
                window->cboAdapter->setCurrentIndex(i);
                window->cboAdapterChange();
                return true;
            }
        }
        return false;
    }

    nk_test::RecordingDialogs dialogs;
    std::unique_ptr<nk_test::TestWindow> window;
    const std::string dhcpIf = nk_test::LabVar("NK_LAB_DHCP_IF");
    const std::string staticIf = nk_test::LabVar("NK_LAB_STATIC_IF");
};

} // namespace

TEST_F(LabWindow, ReleaseAndRenewChangeTheAddressTheServerAndThePage)
{
    ASSERT_TRUE(choose(dhcpIf));
    const QString leased = QString::fromStdString(nk_test::Ipv4Of(dhcpIf));
    ASSERT_EQ(window->edLocalIP->text(), leased);
    EXPECT_EQ(window->edDHCP->text(), nk_test::LabText("NK_LAB_DHCP_SERVER"));
    ASSERT_TRUE(window->actRelease->isEnabled());
    // Kept to check that the refresh after a release does not move the selection to another
    // adapter.
    const int position = window->cboAdapter->currentIndex();

    window->actRelease->trigger();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    EXPECT_EQ(nk_test::Ipv4Of(dhcpIf), "");
    // The kernel address is checked at once, but the server's lease table is polled: another
    // process updates it, possibly a little after the release returns.
    EXPECT_TRUE(nk_test::Eventually([&] { return !nk_test::ServerHoldsLease(leased.toStdString()); }));
    EXPECT_EQ(window->cboAdapter->currentIndex(), position);
    EXPECT_EQ(window->edLocalIP->text(), "");
    EXPECT_EQ(window->edDHCP->text(), "");
    EXPECT_TRUE(window->actRenew->isEnabled());

    window->actRenew->trigger();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    const std::string renewed = nk_test::Ipv4Of(dhcpIf);
    EXPECT_FALSE(renewed.empty());
    EXPECT_EQ(window->edLocalIP->text().toStdString(), renewed);
    EXPECT_EQ(window->edDHCP->text(), nk_test::LabText("NK_LAB_DHCP_SERVER"));
    EXPECT_TRUE(nk_test::Eventually([&] { return nk_test::ServerHoldsLease(renewed); }));
}

TEST_F(LabWindow, RenewWithTheServerStoppedShowsServerNotAvailable)
{
    // Declared before the server is stopped, so its destructor starts the server again even when
    // an ASSERT leaves the test early; otherwise later lab tests would find no server.
    struct ServerBackAfterwards {
        ~ServerBackAfterwards() { nk_test::DhcpServer("start-dhcp"); }
    } serverBack;
    ASSERT_TRUE(choose(dhcpIf));
    ASSERT_TRUE(nk_test::DhcpServer("stop-dhcp"));
    nk_test::ShortRenewWait shortWait;
    window->actRenew->trigger();
    EXPECT_EQ(dialogs.errors, QStringList{"Problem renewing DHCP address, the server or network is not available."});
}

TEST_F(LabWindow, StaticAdapterRefusesReleaseWithoutAnyCall)
{
    ASSERT_TRUE(choose(staticIf));
    EXPECT_FALSE(window->actRelease->isEnabled());
    const QString description = window->cboAdapter->currentText();
    // With the action forced on, the trigger reaches the adapter's own refusal, which arrives as
    // an exception, not as an entry in the errors list.
    window->actRelease->setEnabled(true); // as the end of a test pass does
    window->actRelease->trigger();
    EXPECT_EQ(dialogs.exceptions, QStringList{"Unable to release IP address, this adapter isnt using DHCP:\r" + description});
    EXPECT_EQ(nk_test::Ipv4Of(staticIf), "198.18.2.10");
}
