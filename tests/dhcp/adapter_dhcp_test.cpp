/*
 * Checks how an adapter's release and renew find their interface and report the outcome, using a
 * fake IP helper in place of the system. An operation first refuses an adapter without DHCP, then
 * reads the interface table, looks for the entry that matches the adapter's name and passes that
 * entry on. Refusals and lookup failures are raised as exceptions, while the result of the call
 * itself comes back as a code. The tests set the helper's table and results first and afterwards
 * compare the calls it recorded.
 */
#include "netconfig/conIPConfig.h"
#include "tests/support/fake_ip_helper.h"

#include <gtest/gtest.h>

using namespace platform;
using nk_test::FakeIpHelper;
using Calls = std::vector<std::string>;

namespace {

class AdapterDhcpTest : public ::testing::Test {
protected:
    // The name is what gets matched against the interface table; the description is what the error
    // messages show.
    TconAdapterInfo adapter(const std::string& name, bool dhcp = true, const std::string& description = "Lab NIC")
    {
        return TconAdapterInfo(FakeIpHelper::Adapter(name, description, dhcp, "198.18.1.100"));
    }

    // The message of the exception that an operation raises; empty when it raises none.
    template <class F>
    static std::string raised(F f)
    {
        // Only this exception type is turned into text; another type passes through and fails the
        // test. The code returned by the operation is dropped, so tests of result codes call it
        // directly.
        try {
            f();
        } catch (const EconIPConfigError& e) {
            return e.what();
        }
        return {};
    }

    FakeIpHelper helper;
};

} // namespace

TEST_F(AdapterDhcpTest, NamesMatchWholeExceptAWindowsGuidThatEndsThem)
{
    const std::string guid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
    const std::string tcpip = "\\DEVICE\\TCPIP_";
    // Names must be equal as a whole and in case. The exception is an adapter name in full GUID
    // form, which also matches an entry that ends with it. The shortened GUID and the one ending
    // in G, no hexadecimal digit, do not qualify, and neither does a mere brace: "{b" does not
    // match "a{b".
    struct Case {
        std::string adapterName;
        std::vector<std::string> entryNames;
        std::string matched; // the call made, empty when none matches
    } cases[] = {
        {guid, {tcpip + guid}, "release 1 " + tcpip + guid},
        {guid, {guid}, "release 1 " + guid},
        {guid, {tcpip + "{4d36e972-e325-11ce-bfc1-08002be10318}"}, ""}, // case kept
        {guid, {tcpip + guid + "x"}, ""},
        {"{4D36E972-E325}", {tcpip + "{4D36E972-E325}"}, ""}, // not the GUID form: whole names
        {"{4D36E972-E325-11CE-BFC1-08002BE1031G}", {tcpip + "{4D36E972-E325-11CE-BFC1-08002BE1031G}"}, ""},
        {"lan0", {"lan0"}, "release 1 lan0"},
        {"lan0", {"LAN0"}, ""},
        {"lan0", {"\\DEVICE\\TCPIP_lan0"}, ""},
        {"lan0", {"eth0", "lan0", "lan0"}, "release 2 lan0"}, // the first match
        {"a{b", {"a{b"}, "release 1 a{b"},                     // Linux names may hold "{"
        {"{b", {"a{b"}, ""},
        {"vpn{1}", {"vpn{0}", "vpn{1}"}, "release 2 vpn{1}"},
        {"lan0", {}, ""},
    };
    for (const auto& c : cases) {
        helper.interfaces.clear();
        helper.calls.clear();
        // Indexes count from 1 in table order, so "release 2 lan0" for eth0, lan0, lan0 proves
        // that the first of the two equal entries was taken.
        for (std::size_t i = 0; i < c.entryNames.size(); ++i)
            helper.interfaces.push_back(FakeIpHelper::Interface(c.entryNames[i], static_cast<DWORD>(i + 1)));
        auto a = adapter(c.adapterName);
        const std::string message = raised([&] { a.ReleaseAddress(); });
        if (c.matched.empty()) {
            EXPECT_EQ(message, "Unable to find interface for this adapter:\rLab NIC") << c.adapterName;
            EXPECT_TRUE(helper.calls.empty());
        } else {
            EXPECT_EQ(message, "") << c.adapterName;
            EXPECT_EQ(helper.calls, Calls{c.matched});
        }
    }
}

TEST_F(AdapterDhcpTest, AdapterWithoutDhcpIsRefusedWithoutAnyCall)
{
    // The interface does exist, so the refusal can come only from the adapter's DHCP setting; the
    // table is not even asked for.
    helper.interfaces = {FakeIpHelper::Interface("lan1", 3)};
    auto a = adapter("lan1", false, "Static NIC");
    EXPECT_EQ(raised([&] { a.ReleaseAddress(); }),
              "Unable to release IP address, this adapter isnt using DHCP:\rStatic NIC");
    EXPECT_EQ(raised([&] { a.RenewAddress(); }),
              "Unable to renew DHCP lease, this adapter isnt using DHCP:\rStatic NIC");
    EXPECT_EQ(helper.interfaceCalls, 0);
    EXPECT_TRUE(helper.calls.empty());
}

TEST_F(AdapterDhcpTest, InterfaceTableThatCannotBeRead)
{
    helper.interfaces = {FakeIpHelper::Interface("lan0", 3)};
    auto a = adapter("lan0");
    // The first call only asks for the size, and the one answer that lets the read go on is
    // ERROR_INSUFFICIENT_BUFFER. Even NO_ERROR counts as a failure at this point.
    for (DWORD sizeQuery : {NO_ERROR, ERROR_NOT_SUPPORTED, ERROR_BUFFER_OVERFLOW}) {
        helper.sizeQueryResult = sizeQuery;
        EXPECT_EQ(raised([&] { a.RenewAddress(); }), "GetInterfaceInfo failed.");
    }
    // Now the size query succeeds and the second call, which fills the buffer, fails; the message
    // is the same.
    helper.sizeQueryResult = ERROR_INSUFFICIENT_BUFFER;
    helper.fillResult = ERROR_NOT_ENOUGH_MEMORY;
    EXPECT_EQ(raised([&] { a.RenewAddress(); }), "GetInterfaceInfo failed.");
    EXPECT_TRUE(helper.calls.empty());
}

TEST_F(AdapterDhcpTest, ResultsPassUnchangedWithTheWholeEntry)
{
    // The index 42 has nothing to do with the entry's position, so the recorded calls show that it
    // was taken from the entry.
    helper.interfaces = {FakeIpHelper::Interface("lan0", 42)};
    auto a = adapter("lan0");
    for (DWORD result : {NO_ERROR, NK_ERROR_NO_DHCP_ANSWER, ERROR_ACCESS_DENIED, NK_ERROR_NO_DHCP_CLIENT}) {
        helper.releaseResult = result;
        helper.renewResult = result;
        // A failure code is returned, not raised, which leaves its wording to the caller.
        EXPECT_EQ(a.ReleaseAddress(), result);
        EXPECT_EQ(a.RenewAddress(), result);
    }
    EXPECT_EQ(helper.calls.front(), "release 42 lan0");
    EXPECT_EQ(helper.calls.back(), "renew 42 lan0");
}

TEST_F(AdapterDhcpTest, EntryCountBeyondTheBufferIsNotRead)
{
    // A table that announces more entries than its buffer holds: only those inside are compared.
    helper.interfaceTable = [](void* buffer, DWORD* length, int) {
        auto* info = static_cast<IP_INTERFACE_INFO*>(buffer);
        // A null buffer is the size query. The size given is that of the plain structure, far too
        // little for the 1000 entries announced below.
        if (!info) {
            *length = sizeof(IP_INTERFACE_INFO);
            return ERROR_INSUFFICIENT_BUFFER;
        }
        info->NumAdapters = 1000;
        // The one real entry does not match lan0, so the search goes on to the end of the table
        // and has to stop where the buffer ends.
        info->Adapter[0] = FakeIpHelper::Interface("eth0", 1);
        return NO_ERROR;
    };
    auto a = adapter("lan0");
    EXPECT_EQ(raised([&] { a.ReleaseAddress(); }), "Unable to find interface for this adapter:\rLab NIC");
    EXPECT_TRUE(helper.calls.empty());
}
