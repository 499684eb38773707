// The "IP Test" page filled from the snapshot: Populate, the adapter choice, and a failed refresh.
#include "netconfig/conIPConfig.h"
#include "session/pass_session.h"
#include "platform/core/system_message.h"
#include "tests/support/fake_ip_helper.h"
#include "tests/testpass/pass_fixture.h"
#include "tests/threads/qt_test_app.h"
#include "tests/ui/ui_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace platform;
using nk_test::FakeIpHelper;
using nk_test::GiveRecord;

namespace {

// One adapter in readable form, which setAdapters turns into a record. The first address goes into
// the entry inside the record and the others are chained behind it.
struct AdapterSpec {
    std::string description;
    std::vector<std::pair<std::string, std::string>> addresses; // address, mask
    std::string gateway;
    std::string dhcpServer; // "" = no DHCP
};

// Host and adapter records in memory, handed out with the two-call protocol.
class FakeSystem {
public:
    // The answers read host and records at the moment of the call, so a test may change them later
    // and the next refresh sees it. They hold a pointer to this object, which must therefore stay
    // where it is.
    FakeSystem()
    {
        fake.params = [this](void* b, DWORD* l, int) { return GiveRecord(&host, sizeof host, b, l); };
        fake.adapters = [this](void* b, DWORD* l, int) {
            return GiveRecord(records.data(), static_cast<DWORD>(records.size() * sizeof(IP_ADAPTER_INFO)), b, l);
        };
    }

    // Starts from an empty host, so nothing of an earlier call remains. With no servers the
    // embedded DNS entry stays blank. Texts are copied without a length check and must fit the
    // record's arrays.
    void setHost(const std::string& name, const std::vector<std::string>& dns)
    {
        host = {};
        std::strcpy(host.HostName, name.c_str());
        IP_ADDR_STRING* entry = &host.DnsServerList;
        for (std::size_t i = 0; i < dns.size(); ++i) {
            // The first server uses the entry inside the host record; each later one gets a new
            // entry, which is linked in and becomes the current one.
            if (i > 0)
                entry = entry->Next = &spare.emplace_back();
            std::strcpy(entry->IpAddress.String, dns[i].c_str());
        }
    }

    void setAdapters(const std::vector<AdapterSpec>& specs)
    {
        // The vector gets its final size before any record is linked, because growing it later
        // would move the records and leave the Next pointers dangling.
        records.assign(specs.size(), IP_ADAPTER_INFO{});
        for (std::size_t i = 0; i < specs.size(); ++i) {
            IP_ADAPTER_INFO& r = records[i];
            std::strcpy(r.Description, specs[i].description.c_str());
            IP_ADDR_STRING* entry = &r.IpAddressList;
            for (std::size_t a = 0; a < specs[i].addresses.size(); ++a) {
                if (a > 0)
                    entry = entry->Next = &spare.emplace_back();
                std::strcpy(entry->IpAddress.String, specs[i].addresses[a].first.c_str());
                std::strcpy(entry->IpMask.String, specs[i].addresses[a].second.c_str());
            }
            std::strcpy(r.GatewayList.IpAddress.String, specs[i].gateway.c_str());
            std::strcpy(r.DhcpServer.IpAddress.String, specs[i].dhcpServer.c_str());
            // DHCP counts as enabled exactly when the description names a server.
            r.DhcpEnabled = !specs[i].dhcpServer.empty();
            // Links each record to its neighbour; the last one ends the chain with null.
            r.Next = i + 1 < specs.size() ? &records[i + 1] : nullptr;
        }
    }

    FakeIpHelper fake;
    FIXED_INFO host{};
    std::vector<IP_ADAPTER_INFO> records;
    // Further chain entries for both hosts and adapters. A deque does not move its elements when
    // it grows at the end, so pointers to them stay valid; a vector would break the chains.
    std::deque<IP_ADDR_STRING> spare;
};

const AdapterSpec Lan0{"Office LAN", {{"198.18.1.100", "255.255.255.0"}}, "198.18.1.1", "198.18.1.2"};
// Differs from Lan0 in what the page reacts to: two addresses, no gateway and no DHCP server.
const AdapterSpec Lan1{"Lab link", {{"198.18.2.10", "255.255.255.0"}, {"198.18.3.5", "255.255.255.128"}}, "", ""};

// The window with two known adapters behind it, the first with DHCP and the second without, so
// that switching between them changes both the fields and the actions.
class ConfigDisplay : public MainWindowTest {
protected:
    nk_test::TempConfigHome home;
    FakeSystem system;

    void SetUp() override
    {
        system.setHost("kestrel-pc", {"198.18.1.2", "198.18.1.3"});
        system.setAdapters({Lan0, Lan1});
        keepPopulate = true;
        // Comes last, so that the window is made when the fake records and keepPopulate are
        // already in place.
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        window->close(); // FormClose frees the snapshot
        MainWindowTest::TearDown();
    }
    nk_test::TestWindow& w() { return *window; }
    QStringList adapterItems()
    {
        QStringList items;
        for (int i = 0; i < w().cboAdapter->count(); ++i)
            items << w().cboAdapter->itemText(i);
        return items;
    }
    // A key press changes the choice as a user would. Setting the index from code would not emit
    // the combo box's activated signal.
    void chooseNextAdapter() { QTest::keyClick(w().cboAdapter, Qt::Key_Down); }
};

// Creating the window makes an empty snapshot but asks the platform nothing; the call count of 0
// shows that reading waits for Populate.
TEST_F(ConfigDisplay, BeforePopulateThePageIsEmpty)
{
    ASSERT_NE(w().session().config(), nullptr) << "FormCreate makes the snapshot";
    EXPECT_EQ(w().session().config()->AdapterCount(), 0);
    EXPECT_EQ(w().edHostName->text(), "");
    EXPECT_EQ(w().cboAdapter->count(), 0);
    EXPECT_FALSE(w().actRelease->isEnabled());
    EXPECT_EQ(system.fake.paramsCalls, 0);
}

// Populate chooses the first adapter by itself. The grid takes its targets from the same data: the
// local address in row 2 and the host name in row 3.
TEST_F(ConfigDisplay, PopulateFillsThePageAndResetsTheGrid)
{
    w().actPopulateExecute();
    EXPECT_EQ(w().edHostName->text(), "kestrel-pc");
    EXPECT_EQ(w().edDNS1->text(), "198.18.1.2");
    EXPECT_EQ(w().edDNS2->text(), "198.18.1.3");
    EXPECT_EQ(adapterItems(), (QStringList{"Office LAN", "Lab link"}));
    EXPECT_EQ(w().cboAdapter->currentIndex(), 0);
    EXPECT_EQ(w().edLocalIP->text(), "198.18.1.100");
    EXPECT_EQ(w().edSubNet->text(), "255.255.255.0");
    EXPECT_EQ(w().edGateway->text(), "198.18.1.1");
    EXPECT_EQ(w().edDHCP->text(), "198.18.1.2");
    EXPECT_TRUE(w().actRelease->isEnabled());
    EXPECT_TRUE(w().actRenew->isEnabled());
    EXPECT_EQ(w().session().grid().target(2), "198.18.1.100");
    EXPECT_EQ(w().session().grid().target(3), "kestrel-pc");
}

struct DnsCase {
    std::vector<std::string> servers;
    const char* dns1;
    const char* dns2;
};

class DnsFields : public ConfigDisplay, public testing::WithParamInterface<DnsCase> {};

// Spaces and tabs around an address are removed for display. A missing server leaves its field
// empty, and a third one is not shown.
TEST_P(DnsFields, ShowTheFirstTwoServers)
{
    system.setHost("kestrel-pc", GetParam().servers);
    w().RefreshInfo();
    EXPECT_EQ(w().edDNS1->text(), GetParam().dns1);
    EXPECT_EQ(w().edDNS2->text(), GetParam().dns2);
}

INSTANTIATE_TEST_SUITE_P(Table, DnsFields, testing::Values(
    DnsCase{{}, "", ""},
    DnsCase{{"198.18.1.2"}, "198.18.1.2", ""},
    DnsCase{{" 198.18.1.2 ", "198.18.1.3\t"}, "198.18.1.2", "198.18.1.3"},
    DnsCase{{"198.18.1.2", "198.18.1.3", "198.18.1.4"}, "198.18.1.2", "198.18.1.3"}));

// Release and renew need DHCP, so they go off with the second adapter. Its missing gateway must
// also empty row 4 of the grid, or the next pass would ping the first adapter's gateway.
TEST_F(ConfigDisplay, ChoosingAnAdapterSwitchesFieldsActionsAndGrid)
{
    w().actPopulateExecute();
    chooseNextAdapter();
    EXPECT_EQ(w().cboAdapter->currentIndex(), 1);
    EXPECT_EQ(w().edLocalIP->text(), "198.18.2.10") << "only the first of two addresses";
    EXPECT_EQ(w().edSubNet->text(), "255.255.255.0");
    EXPECT_EQ(w().edGateway->text(), "");
    EXPECT_EQ(w().edDHCP->text(), "");
    EXPECT_FALSE(w().actRelease->isEnabled());
    EXPECT_FALSE(w().actRenew->isEnabled());
    EXPECT_EQ(w().session().grid().target(2), "198.18.2.10");
    EXPECT_EQ(w().session().grid().target(4), "");
}

// The second adapter has an address and a gateway, yet the fields stay empty because its
// description is. It has no DHCP, so the actions being still enabled shows that they were not set
// anew for it.
TEST_F(ConfigDisplay, AdapterWithoutDescriptionShowsNothingAndKeepsActions)
{
    system.setAdapters({Lan0, AdapterSpec{"", {{"198.18.2.10", "255.255.255.0"}}, "198.18.2.1", ""}});
    w().actPopulateExecute();
    chooseNextAdapter();
    EXPECT_EQ(w().cboAdapter->currentIndex(), 1);
    EXPECT_EQ(w().edLocalIP->text(), "");
    EXPECT_EQ(w().edGateway->text(), "");
    EXPECT_TRUE(w().actRelease->isEnabled()) << "left as the DHCP adapter set it";
}

TEST_F(ConfigDisplay, NoAdaptersLeavesListEmptyAndActionsAsTheyWere)
{
    // Fills the page first, so that the refresh below has adapters to remove and enabled actions
    // to leave alone.
    w().actPopulateExecute();
    // A successful read of an empty chain: nothing to size, nothing to fill.
    // The size query and the fill of this refresh alone, whatever was read before.
    system.fake.adapters = [calls = 0](void*, DWORD* l, int) mutable {
        *l = 0;
        // The first call is the size query, whose normal answer is the overflow code even with a
        // length of 0; the second then succeeds. The counter is the function's own, so the calls
        // made by the first Populate do not shift it.
        return calls++ % 2 == 0 ? ERROR_BUFFER_OVERFLOW : NO_ERROR;
    };
    w().RefreshInfo();
    EXPECT_EQ(w().cboAdapter->count(), 0);
    EXPECT_EQ(w().cboAdapter->currentIndex(), -1);
    EXPECT_EQ(w().edLocalIP->text(), "");
    EXPECT_EQ(w().edDHCP->text(), "");
    EXPECT_TRUE(w().actRelease->isEnabled());
    EXPECT_EQ(w().edHostName->text(), "kestrel-pc");
}

TEST_F(ConfigDisplay, FailedRefreshEmptiesHostFieldsKeepsAdaptersAndGrid)
{
    w().actPopulateExecute();
    system.fake.params = [](void*, DWORD* l, int) { *l = 0; return ERROR_NOT_SUPPORTED; };
    // Triggered through the action, so the exception ends in a dialog as it would for a user.
    // Calling actPopulateExecute directly, as the next test does, lets it reach the caller.
    w().actPopulate->trigger();
    EXPECT_EQ(dialogs.exceptions,
              QStringList{QString::fromStdString("Problem getting Host info:\r" + SystemMessageText(ERROR_NOT_SUPPORTED))});
    // The host fields are cleared before the read and filled after it, so a failure leaves them
    // empty, while the adapter part is not touched.
    EXPECT_EQ(w().edHostName->text(), "");
    EXPECT_EQ(w().edDNS1->text(), "");
    EXPECT_EQ(adapterItems(), (QStringList{"Office LAN", "Lab link"}));
    EXPECT_EQ(w().edLocalIP->text(), "198.18.1.100");
    EXPECT_EQ(w().session().grid().target(3), "kestrel-pc") << "the grid is not reset";
}

// Here the host read works and the adapter read fails. The host field is still empty afterwards,
// because the exception leaves the refresh before the page is filled, so the new name does not
// appear.
TEST_F(ConfigDisplay, FailedAdapterReadKeepsTheAdapterPart)
{
    w().actPopulateExecute();
    system.setHost("renamed", {"198.18.1.9"});
    system.fake.adapters = [](void*, DWORD* l, int) { *l = 0; return ERROR_NOT_SUPPORTED; };
    EXPECT_THROW(w().actPopulateExecute(), EconIPConfigError);
    EXPECT_EQ(w().edHostName->text(), "");
    EXPECT_EQ(adapterItems(), (QStringList{"Office LAN", "Lab link"}));
    EXPECT_EQ(w().edGateway->text(), "198.18.1.1");
}

struct TestAfterCase {
    bool checked;
    bool testEnabled;
    bool passRuns;
};

class TestAfterPopulate : public ConfigDisplay, public testing::WithParamInterface<TestAfterCase> {};

// Counts how often the test action fires after Populate. A disabled action ignores the trigger, so
// the ticked box alone is not enough; in each case the page is filled all the same.
TEST_P(TestAfterPopulate, RunsOnePassOnlyWhenCheckedAndTestIsEnabled)
{
    int tests = 0;
    QObject::connect(w().actTest, &QAction::triggered, [&] { ++tests; });
    w().chkTestAfterPop->setChecked(GetParam().checked);
    w().actTest->setEnabled(GetParam().testEnabled);
    w().actPopulateExecute();
    EXPECT_EQ(tests, GetParam().passRuns ? 1 : 0);
    EXPECT_EQ(w().edLocalIP->text(), "198.18.1.100");
}

INSTANTIATE_TEST_SUITE_P(Table, TestAfterPopulate, testing::Values(
    TestAfterCase{true, true, true}, TestAfterCase{false, true, false}, TestAfterCase{true, false, false}));

} // namespace
