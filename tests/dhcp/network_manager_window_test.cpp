// Renew in the window of an adapter that NetworkManager manages: the window's thread goes on while
// the renew waits for the activation, Release and Renew stay disabled until it ends, and the end
// shows what a renew that answers at once shows. NetworkManager is the fake on a private bus.

#include "netconfig/conIPConfig.h"
#include "platform/dhcp/dhcp_host.h"
#include "platform/dhcp/linux_dhcp_clients.h"
#include "tests/dhcp/network_manager_fake.h"
#include "tests/support/fake_ip_helper.h"
#include "tests/support/fake_process_runner.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/recording_dialogs.h"
#include "session/pass_session.h"
#include "tests/support/test_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <optional>

#include <unistd.h>

using namespace platform;
using nk_test::FakeIpHelper;
using nk_test::Lines;

namespace {

const std::string If = nk_test::kManagedInterface;

// Runs this thread's events until `done`, or for `bound` when `done` is none.
bool RunEvents(std::chrono::milliseconds bound, const std::function<bool()>& done = nullptr)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    look.start(10);
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    if (!done || !done())
        loop.exec();
    return !done || done();
}

// Far above any wait of these tests.
constexpr std::chrono::seconds kBound{20};

class NetworkManagerWindowTest : public nk_test::NetworkManagerSuite {
protected:
    void SetUp() override
    {
        NetworkManagerSuite::SetUp();
        if (HasFatalFailure())
            return;
        service->showIn(table);
        clients = MakeLinuxDhcpClients(service->clientSettings(leases, std::chrono::milliseconds(1500)));
        useClients.emplace(*clients);

        helper.adapterList = {FakeIpHelper::Adapter(If, "Managed NIC", true, "198.18.1.100")};
        helper.interfaces = {FakeIpHelper::Interface(If, InterfaceIndex(If))};
        helper.startThroughDhcpClients = true;
        window = std::make_unique<nk_test::TestWindow>();
        window->RefreshInfo();
        refreshesBefore = helper.refreshes;
    }

    bool releaseOrRenewEnabled() const { return window->actRelease->isEnabled() || window->actRenew->isEnabled(); }

    TempDir leases;
    nk_test::FakeProcessTable table;
    nk_test::FakeProcessRunner runner;
    std::unique_ptr<DhcpClients> clients;
    std::optional<ScopedService<DhcpClients>> useClients;
    FakeIpHelper helper;
    nk_test::RecordingDialogs dialogs;
    std::unique_ptr<nk_test::TestWindow> window;
    int refreshesBefore = 0;
};

} // namespace

TEST_F(NetworkManagerWindowTest, TheWindowGoesOnWhileARenewWaitsAndItsActionsWait)
{
    service->switchTo("slow", If); // activating until the bound has passed
    ASSERT_TRUE(window->actRenew->isEnabled());
    window->actRenew->trigger();
    EXPECT_TRUE(window->FDhcpWaiting) << "the renew returned before NetworkManager answered";
    EXPECT_FALSE(releaseOrRenewEnabled());

    // Events the window's thread runs meanwhile, as a user's would: a choice of adapter and the
    // end of a test pass open the actions only once the renew is over.
    bool ranWhileWaiting = false;
    QTimer::singleShot(0, window.get(), [&] {
        ranWhileWaiting = window->FDhcpWaiting;
        window->cboAdapterChange();
    });
    ASSERT_TRUE(RunEvents(kBound, [&] { return !window->FDhcpWaiting; }));
    EXPECT_TRUE(ranWhileWaiting);
    EXPECT_TRUE(dialogs.exceptions.isEmpty()) << dialogs.exceptions.join("|").toStdString();

    EXPECT_EQ(dialogs.errors, QStringList{"Problem renewing DHCP address, the server or network is not available."});
    EXPECT_EQ(helper.refreshes, refreshesBefore);
    EXPECT_TRUE(window->actRelease->isEnabled());
    EXPECT_TRUE(window->actRenew->isEnabled());
    EXPECT_EQ(window->cboAdapter->currentIndex(), 0);
    EXPECT_EQ(service->calls(), (Lines{"GetDeviceByIpIface lo", "ActivateConnection / lo /"}));
    EXPECT_TRUE(runner.commands.empty());
}

TEST_F(NetworkManagerWindowTest, ARenewThatComesUpRefreshesThePageWhenItEnds)
{
    service->switchTo("up", If);
    helper.adapterList[0] = FakeIpHelper::Adapter(If, "Managed NIC", true, "198.18.1.101");
    window->actRenew->trigger();
    EXPECT_EQ(helper.refreshes, refreshesBefore) << "refreshed before NetworkManager answered";
    ASSERT_TRUE(RunEvents(kBound, [&] { return !window->FDhcpWaiting; }));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    EXPECT_EQ(helper.refreshes, refreshesBefore + 1);
    EXPECT_EQ(window->edLocalIP->text(), "198.18.1.101");
    EXPECT_TRUE(window->actRelease->isEnabled());
    EXPECT_TRUE(window->actRenew->isEnabled());
    EXPECT_EQ(helper.calls, std::vector<std::string>{"renew 1 lo"});
}

// A test pass that begins while the renew waits keeps the actions closed after it: its own end
// opens them.
TEST_F(NetworkManagerWindowTest, ARenewEndingDuringATestPassLeavesTheActionsToThePass)
{
    service->switchTo("fail", If);
    window->actRenew->trigger();
    emit window->session().sweeping(true);
    ASSERT_TRUE(RunEvents(kBound, [&] { return !window->FDhcpWaiting; }));
    EXPECT_EQ(dialogs.errors, QStringList{"Problem renewing DHCP address, the server or network is not available."});
    EXPECT_FALSE(releaseOrRenewEnabled());
    emit window->session().sweeping(false);
}

TEST_F(NetworkManagerWindowTest, AWindowClosedWhileARenewWaitsHearsNothingOfIt)
{
    service->switchTo("slow", If);
    window->actRenew->trigger();
    ASSERT_TRUE(window->FDhcpWaiting);
    window.reset();
    RunEvents(std::chrono::milliseconds(2000)); // past the renew's bound
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("|").toStdString();
    EXPECT_TRUE(dialogs.exceptions.isEmpty());
}

// Polkit's "no", heard on the bus after the page was filled: both actions close with why and what
// would allow it, while the window went on.
TEST_F(NetworkManagerWindowTest, PolkitsNoHeardOnTheBusClosesBothWithTheRemedy)
{
    const QString refused = "polkit does not let you control networking through NetworkManager. An administrator "
                            "can allow it with a polkit rule for org.freedesktop.NetworkManager.network-control; "
                            "running Netkestrel as root does too.";
    service->switchTo("deny", If);
    window->RefreshInfo();
    ASSERT_TRUE(RunEvents(kBound, [&] { return !releaseOrRenewEnabled(); }));
    EXPECT_EQ(window->Button3->toolTip(), refused);
    EXPECT_EQ(window->Button4->toolTip(), refused);
    EXPECT_TRUE(service->calls().empty()) << "asking acted: " << service->calls().front();
}
