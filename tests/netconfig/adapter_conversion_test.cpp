// TconAdapterInfo built from IP_ADAPTER_INFO records filled in memory.
#include "netconfig/conIPConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Fills a fixed array the way a platform record holds text: the rest is zeroed, longer text is
// cut, and text that fills the array exactly gets no closing NUL.
void SetText(char* array, std::size_t size, const std::string& text)
{
    std::memset(array, 0, size);
    std::memcpy(array, text.data(), std::min(text.size(), size));
}

// Takes the size from the array's type, so a caller cannot pass a wrong one.
template <std::size_t N>
void SetText(char (&array)[N], const std::string& text) { SetText(array, N, text); }

// A plain Ethernet adapter with one address. Tests change just the fields they are about, and the
// gateway, DHCP and WINS entries stay empty.
IP_ADAPTER_INFO BasicRecord()
{
    IP_ADAPTER_INFO r{};
    SetText(r.AdapterName, "lan0");
    SetText(r.Description, "lan0");
    SetText(r.IpAddressList.IpAddress.String, "198.18.1.100");
    SetText(r.IpAddressList.IpMask.String, "255.255.255.0");
    r.CurrentIpAddress = &r.IpAddressList;
    r.Type = MIB_IF_TYPE_ETHERNET;
    return r;
}

// The length is kept apart from the bytes because a record may claim fewer or more than it really
// holds.
struct MacCase {
    std::vector<BYTE> bytes;
    UINT length;
    std::string expected;
};

class MacAddress : public testing::TestWithParam<MacCase> {};

TEST_P(MacAddress, IsFormattedFromTheRecordLength)
{
    IP_ADAPTER_INFO r = BasicRecord();
    // The bytes are copied without a bound, so a case may list at most as many as the Address
    // array holds.
    std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), r.Address);
    r.AddressLength = GetParam().length;
    EXPECT_EQ(TconAdapterInfo(r).MACAddress(), GetParam().expected);
}

// A length of 0 gives six zero pairs whatever the bytes are, and 1 gives a single pair without a
// dash. A length of 20 is cut to the 8 bytes the array has, so the conversion does not read beyond
// it.
INSTANTIATE_TEST_SUITE_P(Table, MacAddress, testing::Values(
    MacCase{{0x00, 0x1A, 0x2B}, 0, "00-00-00-00-00-00"},
    MacCase{{0x0F}, 1, "0F"},
    MacCase{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE}, 6, "00-1A-2B-3C-4D-FE"},
    MacCase{{1, 2, 3, 4, 5, 6, 7, 8}, 20, "01-02-03-04-05-06-07-08"}));

struct TypeCase {
    UINT code;
    std::string expected;
};

class AdapterType : public testing::TestWithParam<TypeCase> {};

TEST_P(AdapterType, ComesFromTheTypeTable)
{
    IP_ADAPTER_INFO r = BasicRecord();
    r.Type = GetParam().code;
    EXPECT_EQ(TconAdapterInfo(r).AdapterType(), GetParam().expected);
}

// Code 2 lies in a gap between known types, and the last two lie above the highest known one here.
// They must give the fallback text and not be used as an index into a table.
INSTANTIATE_TEST_SUITE_P(Table, AdapterType, testing::Values(
    TypeCase{1, "Other"}, TypeCase{6, "Ethernet"}, TypeCase{9, "Token Ring"}, TypeCase{15, "FDDI"},
    TypeCase{23, "PPP"}, TypeCase{24, "Loopback"}, TypeCase{28, "SLIP"}, TypeCase{2, "UNKNOWN"},
    TypeCase{71, "UNKNOWN"}, TypeCase{0xFFFFFFFFu, "UNKNOWN"}));

// The current address is taken from its own pointer and not from the first list entry. With a null
// pointer it becomes a text of zeros, while the list is still read in full.
TEST(AdapterConversion, EmptyCurrentPointerGivesZeroAddressWhateverTheListHolds)
{
    IP_ADAPTER_INFO r = BasicRecord();
    r.CurrentIpAddress = nullptr;
    TconAdapterInfo a(r);
    EXPECT_EQ(a.CurrentIPAddress(), "000.000.000.000");
    EXPECT_EQ(a.CurrentSubnetMask(), "000.000.000.000");
    EXPECT_EQ(a.IPAddresses(), TconStrings{"198.18.1.100"});
}

TEST(AdapterConversion, TwoAddressesKeepChainOrderAndParallelMasks)
{
    IP_ADAPTER_INFO r = BasicRecord();
    IP_ADDR_STRING second{};
    SetText(second.IpAddress.String, "198.18.3.5");
    SetText(second.IpMask.String, "255.255.255.128");
    r.IpAddressList.Next = &second;
    // The current pointer names the second entry, so both address and mask must come from there
    // and not from the head of the chain.
    r.CurrentIpAddress = &second;
    TconAdapterInfo a(r);
    EXPECT_EQ(a.IPAddresses(), (TconStrings{"198.18.1.100", "198.18.3.5"}));
    EXPECT_EQ(a.SubnetMasks(), (TconStrings{"255.255.255.0", "255.255.255.128"}));
    EXPECT_EQ(a.CurrentIPAddress(), "198.18.3.5");
    EXPECT_EQ(a.CurrentSubnetMask(), "255.255.255.128");
}

// The first entry of a chain is part of the record and is taken over without looking at its text.
// No gateway therefore means a list with one empty string, so callers have to test the text and
// not the size of the list.
TEST(AdapterConversion, EveryListHoldsItsEmbeddedEntryEvenWhenEmpty)
{
    TconAdapterInfo a(BasicRecord());
    EXPECT_EQ(a.Gateways(), TconStrings{""});
    EXPECT_EQ(a.DHCPServers(), TconStrings{""});
    EXPECT_EQ(a.PrimaryWINSServers(), TconStrings{""});
    EXPECT_EQ(a.SecondaryWINSServers(), TconStrings{""});
    EXPECT_FALSE(a.DHCPEnabled());
}

// Names lose spaces, tabs and line ends on both sides, but addresses come through byte for byte,
// so whoever shows or compares them has to trim them.
TEST(AdapterConversion, NamesAreTrimmedAddressesAreNot)
{
    IP_ADAPTER_INFO r = BasicRecord();
    SetText(r.Description, " \tOffice uplink \r\n");
    SetText(r.AdapterName, "  lan0 ");
    SetText(r.GatewayList.IpAddress.String, " 198.18.1.1 ");
    SetText(r.DhcpServer.IpAddress.String, "198.18.1.2\t");
    r.DhcpEnabled = 1;
    r.Index = 7;
    TconAdapterInfo a(r);
    EXPECT_EQ(a.Description(), "Office uplink");
    EXPECT_EQ(a.AdapterName(), "lan0");
    EXPECT_EQ(a.Gateways(), TconStrings{" 198.18.1.1 "});
    EXPECT_EQ(a.DHCPServers(), TconStrings{"198.18.1.2\t"});
    EXPECT_TRUE(a.DHCPEnabled());
    EXPECT_EQ(a.Index(), 7);
}

// The arrays are filled to the last byte, leaving no NUL to stop at. Reading them as C strings
// would run on into the neighbouring fields and give a longer text than expected.
TEST(AdapterConversion, ArraysWithoutNulAreReadToTheirLengthOnly)
{
    IP_ADAPTER_INFO r = BasicRecord();
    std::memset(r.AdapterName, 'a', sizeof r.AdapterName);
    std::memset(r.Description, 'd', sizeof r.Description);
    std::memset(r.IpAddressList.IpAddress.String, '1', 16);
    TconAdapterInfo a(r);
    EXPECT_EQ(a.AdapterName(), std::string(sizeof r.AdapterName, 'a'));
    EXPECT_EQ(a.Description(), std::string(sizeof r.Description, 'd'));
    EXPECT_EQ(a.IPAddresses(), TconStrings{std::string(16, '1')});
}

} // namespace
