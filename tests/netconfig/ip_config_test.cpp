// TconIPConfig: the two-call reads, the host table, and what a failed refresh leaves.
#include "netconfig/conIPConfig.h"
#include "platform/core/service.h"
#include "platform/core/system_message.h"
#include "tests/support/fake_ip_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform;
using nk_test::FakeIpHelper;
using nk_test::GiveRecord;

namespace {

// A FIXED_INFO followed by its further DNS entries, as the platform lays them out.
struct HostRecord {
    FIXED_INFO info{};
    // Together with the entry inside info this makes room for four DNS servers, the most the
    // constructor may be given.
    IP_ADDR_STRING more[3]{};

    // The texts carry spaces and a line feed on purpose, so the tests can see them trimmed: "
    // kestrel-pc " must come out as "kestrel-pc". Node type 8 is Hybrid.
    explicit HostRecord(const std::vector<std::string>& dns, UINT nodeType = 8)
    {
        std::strcpy(info.HostName, " kestrel-pc ");
        std::strcpy(info.DomainName, "lab\n");
        std::strcpy(info.ScopeId, "");
        info.NodeType = nodeType;
        info.EnableDns = 1;
        IP_ADDR_STRING* entry = &info.DnsServerList;
        for (std::size_t i = 0; i < dns.size(); ++i) {
            if (i > 0)
                entry = entry->Next = &more[i - 1];
            std::strcpy(entry->IpAddress.String, dns[i].c_str());
        }
    }
    HostRecord(const HostRecord&) = delete;
    // The chain points into the record itself, so a copy must point into its own entries.
    HostRecord& operator=(const HostRecord& other)
    {
        // After these two copies the Next pointers still lead into the other record, often a
        // temporary that is gone after the statement. They must be turned round before it ends.
        info = other.info;
        std::memcpy(more, other.more, sizeof more);
        // Keeps a link's position and changes its owner: a pointer to the other record's more[1]
        // has index 1 and becomes a pointer to this record's more[1]. A null stays null and still
        // ends the chain.
        const auto relink = [&](IP_ADDR_STRING*& next) {
            if (next)
                next = &more[next - other.more];
        };
        relink(info.DnsServerList.Next);
        for (IP_ADDR_STRING& entry : more)
            relink(entry.Next);
        return *this;
    }
};

struct AdapterRecords {
    IP_ADAPTER_INFO records[2]{};

    // Takes at most two descriptions, one for each record, and links the records in that order.
    explicit AdapterRecords(const std::vector<std::string>& descriptions)
    {
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            std::strcpy(records[i].Description, descriptions[i].c_str());
            if (i > 0)
                records[i - 1].Next = &records[i];
        }
    }
    // The size in bytes of the first n records, so that a test can offer fewer than there are.
    DWORD size(std::size_t n) const { return static_cast<DWORD>(n * sizeof(IP_ADAPTER_INFO)); }
};

std::vector<std::string> Descriptions(const TconIPConfig& config)
{
    std::vector<std::string> texts;
    for (int i = 0; i < config.AdapterCount(); ++i)
        texts.push_back(config.Adapters(i)->Description());
    return texts;
}

// A configuration that has read nothing yet, over a host with two DNS servers and two adapters.
// Tests call Refresh once for a known state, then change an answer and refresh again to see what
// is kept.
class Snapshot : public testing::Test {
protected:
    FakeIpHelper fake;
    HostRecord host{{"198.18.1.2", "198.18.1.3"}};
    AdapterRecords two{{"lan0", "lan1"}};
    TconIPConfig config;

    void SetUp() override
    {
        fake.params = [this](void* b, DWORD* l, int) { return GiveRecord(&host, sizeof host, b, l); };
        fake.adapters = [this](void* b, DWORD* l, int) { return GiveRecord(&two, two.size(2), b, l); };
    }
};

// The constructor does not touch the platform: the texts are empty and both call counts are still
// 0.
TEST_F(Snapshot, StartsEmptyAndQueriesNothing)
{
    EXPECT_EQ(config.AdapterCount(), 0);
    EXPECT_EQ(config.HostName(), "");
    EXPECT_EQ(config.DomainName(), "");
    EXPECT_EQ(config.NodeType(), "");
    EXPECT_TRUE(config.DNSServers().empty());
    EXPECT_FALSE(config.EnableRouting() || config.EnableProxy() || config.EnableDNS());
    EXPECT_EQ(fake.paramsCalls + fake.adaptersCalls, 0);
}

// Each of the two reads is a size query followed by a fill, which makes two calls to each
// function.
TEST_F(Snapshot, RefreshReadsHostThenAdaptersWithTwoCallsEach)
{
    config.Refresh();
    EXPECT_EQ(config.HostName(), "kestrel-pc");
    EXPECT_EQ(config.DomainName(), "lab");
    EXPECT_EQ(config.NodeType(), "Hybrid");
    EXPECT_TRUE(config.EnableDNS());
    EXPECT_EQ(config.DNSServers(), (TconStrings{"198.18.1.2", "198.18.1.3"}));
    EXPECT_EQ(Descriptions(config), (std::vector<std::string>{"lan0", "lan1"}));
    EXPECT_EQ(fake.paramsCalls, 2);
    EXPECT_EQ(fake.adaptersCalls, 2);
}

struct DnsCase {
    std::vector<std::string> servers;
    TconStrings expected;
};

class DnsServers : public Snapshot, public testing::WithParamInterface<DnsCase> {};

// The embedded entry is read even when blank, so no servers gives one empty string. Duplicates are
// kept, and the order is that of the chain.
TEST_P(DnsServers, FollowTheChainFromTheEmbeddedEntry)
{
    host = HostRecord(GetParam().servers);
    config.Refresh();
    EXPECT_EQ(config.DNSServers(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DnsServers, testing::Values(
    DnsCase{{}, {""}},
    DnsCase{{"198.18.1.2", "198.18.1.2"}, {"198.18.1.2", "198.18.1.2"}},
    DnsCase{{"198.18.1.2", "198.18.1.3", "198.18.1.4"}, {"198.18.1.2", "198.18.1.3", "198.18.1.4"}}));

struct NodeCase {
    UINT code;
    std::string expected;
};

class NodeType : public Snapshot, public testing::WithParamInterface<NodeCase> {};

TEST_P(NodeType, ComesFromTheNodeTable)
{
    host = HostRecord({"198.18.1.2"}, GetParam().code);
    config.Refresh();
    EXPECT_EQ(config.NodeType(), GetParam().expected);
}

// Codes inside the table that have no name, such as 3 and 7, give an empty text, while 0 has an
// entry of its own.
INSTANTIATE_TEST_SUITE_P(Table, NodeType, testing::Values(
    NodeCase{0, "UNKNOWN"}, NodeCase{1, "Broadcast"}, NodeCase{2, "Peer To Peer"}, NodeCase{3, ""},
    NodeCase{4, "Mixed"}, NodeCase{7, ""}, NodeCase{8, "Hybrid"}));

// Node type 9 lies just past the table and raises the range error halfway through the refresh. The
// host name was stored before that point and is new; the node type, routing flag and DNS servers
// come later and keep their old values, so the snapshot is a mix of both reads.
TEST_F(Snapshot, NodeTypeAboveTableStopsAfterTheTexts)
{
    config.Refresh();
    host = HostRecord({"198.18.9.9"}, 9);
    std::strcpy(host.info.HostName, "other");
    host.info.EnableRouting = 1;
    EXPECT_THROW(config.Refresh(), ERangeError);
    EXPECT_EQ(config.HostName(), "other");
    EXPECT_EQ(config.NodeType(), "Hybrid");
    EXPECT_FALSE(config.EnableRouting());
    EXPECT_EQ(config.DNSServers(), (TconStrings{"198.18.1.2", "198.18.1.3"}));
    EXPECT_EQ(fake.adaptersCalls, 2) << "the adapters are not read again";
}

// The host is read first, and its failure ends the refresh with the old snapshot intact. The
// adapter count staying at 2 shows that the second read was not even tried.
TEST_F(Snapshot, FailedHostReadChangesNothingAndSkipsAdapters)
{
    config.Refresh();
    fake.params = [](void*, DWORD* l, int) { *l = 0; return ERROR_NOT_SUPPORTED; };
    try {
        config.Refresh();
        // Without this, a refresh that raised nothing would skip the handler and its check of the
        // message.
        FAIL() << "no exception";
    } catch (const EconIPConfigError& e) {
        EXPECT_EQ(e.message(), "Problem getting Host info:\r" + SystemMessageText(ERROR_NOT_SUPPORTED));
    }
    EXPECT_EQ(config.HostName(), "kestrel-pc");
    EXPECT_EQ(config.AdapterCount(), 2);
    EXPECT_EQ(fake.adaptersCalls, 2);
}

TEST_F(Snapshot, HostSizeQueryOfZeroChangesNothingAndSucceeds)
{
    // Success on the size query, with no length reported, means that there is nothing to read. It
    // is not an error, so the refresh goes on to the adapters.
    fake.params = [](void*, DWORD*, int) { return NO_ERROR; };
    config.Refresh();
    EXPECT_EQ(config.HostName(), "");
    EXPECT_EQ(config.AdapterCount(), 2);
}

TEST_F(Snapshot, AdapterSizeQueryOfZeroLeavesTheAdapters)
{
    config.Refresh();
    AdapterRecords one{{"ppp0"}};
    // The last argument makes the size query succeed instead of reporting an overflow. The read
    // then stops after that one call, so the count goes from 2 to 3 and the new record is not
    // fetched.
    fake.adapters = [&](void* b, DWORD* l, int) { return GiveRecord(&one, one.size(1), b, l, NO_ERROR); };
    config.Refresh();
    EXPECT_EQ(Descriptions(config), (std::vector<std::string>{"lan0", "lan1"}));
    EXPECT_EQ(fake.adaptersCalls, 3);
}

TEST_F(Snapshot, EmptyChainEmptiesTheAdapterList)
{
    config.Refresh();
    // No adapters: the size query reports a length of 0, the call with no buffer succeeds.
    fake.adapters = [](void* b, DWORD* l, int call) {
        *l = 0;
        // The first refresh used calls 1 and 2, so call 3 is the size query and reports an
        // overflow. Call 4 succeeds only with a null buffer, which shows that none is passed for a
        // length of 0.
        return call % 2 || b != nullptr ? ERROR_BUFFER_OVERFLOW : NO_ERROR;
    };
    config.Refresh();
    EXPECT_EQ(config.AdapterCount(), 0);
    EXPECT_EQ(fake.adaptersCalls, 4);
    EXPECT_EQ(config.HostName(), "kestrel-pc");
}

// The host read is complete before the adapters are tried, so its new name stays although the
// refresh fails. The old adapters are replaced only after a successful fill.
TEST_F(Snapshot, FailingSecondAdapterCallKeepsPreviousAdaptersAndNewHost)
{
    config.Refresh();
    std::strcpy(host.info.HostName, "renamed");
    // The configuration grew between the size query and the fill: no retry.
    fake.adapters = [&](void* b, DWORD* l, int call) {
        // The odd call, the size query, offers one record and the even one needs room for two, so
        // the buffer made from the first answer is too small.
        return GiveRecord(&two, call % 2 ? two.size(1) : two.size(2), b, l);
    };
    try {
        config.Refresh();
        FAIL() << "no exception";
    } catch (const EconIPConfigError& e) {
        EXPECT_EQ(e.message(), "Problem getting Adapters info:\r" + SystemMessageText(ERROR_BUFFER_OVERFLOW));
    }
    EXPECT_EQ(fake.adaptersCalls, 4);
    EXPECT_EQ(config.HostName(), "renamed");
    EXPECT_EQ(Descriptions(config), (std::vector<std::string>{"lan0", "lan1"}));
}

// One adapter after two: the new list replaces the old one and is not appended to it.
TEST_F(Snapshot, SuccessfulRefreshReplacesAllAdapters)
{
    config.Refresh();
    AdapterRecords one{{"ppp0"}};
    fake.adapters = [&](void* b, DWORD* l, int) { return GiveRecord(&one, one.size(1), b, l); };
    config.Refresh();
    EXPECT_EQ(Descriptions(config), std::vector<std::string>{"ppp0"});
}

// With two adapters the valid indexes are 0 and 1. The count itself and -1 lie just outside and
// raise an error instead of returning a null pointer.
TEST_F(Snapshot, IndexOutsideTheListRaisesTheListError)
{
    config.Refresh();
    EXPECT_THROW(config.Adapters(2), EListError);
    EXPECT_THROW(config.Adapters(-1), EListError);
    EXPECT_EQ(config.Adapters(1)->Description(), "lan1");
}

// The argument takes the place of the %s, and a message given without an argument is kept as it
// is.
TEST(ConfigError, FormatTakesOneArgument)
{
    EXPECT_EQ(EconIPConfigError("Problem:\r%s", "detail").message(), "Problem:\rdetail");
    EXPECT_EQ(EconIPConfigError("GetInterfaceInfo failed.").message(), "GetInterfaceInfo failed.");
}

} // namespace
