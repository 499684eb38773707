// TICMP against a fake ICMP module and fake Winsock: construction failures, what reaches the
// module, event order and the kept reply.

#include "icmp/Icmp.h"
#include "tests/support/fake_icmp_module.h"
#include "tests/support/fake_winsock.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nk_test;
using namespace platform;

namespace {

// One log takes the events in sequence, so a test can compare their order as well as their text.
// The handlers keep this object's address, so it must stay where it is and outlive the pings.
struct Events {
    std::vector<std::string> log;
    void attach(TICMP& icmp)
    {
        icmp.OnDisplay = [this](TICMP*, const std::string& m) { log.push_back("display:" + m); };
        icmp.OnEchoRequest = [this](TICMP*) { log.push_back("request"); };
        icmp.OnEchoReply = [this](TICMP*, int s) { log.push_back("reply:" + std::to_string(s)); };
    }
};

// A reply as the module writes it: record, then the echoed data behind it.
DWORD echoBack(const SentEcho& e, unsigned char* reply, DWORD)
{
    // Status stays zero, which is IP_SUCCESS. The record is built here and copied because the
    // reply pointer is plain bytes with no promised alignment.
    ICMP_ECHO_REPLY r{};
    r.Address = e.destination;
    r.RoundTripTime = 3;
    r.DataSize = e.requestSize;
    std::memcpy(reply, &r, sizeof r);
    // The number of replies, which becomes the result of Ping and the status given to OnEchoReply.
    return 1;
}

struct ConstructionCase {
    const char* name;
    std::function<void(FakeIcmpModule&, FakeWinsock&)> arrange;
    const char* text;
    DWORD code; // the failed step's error, kept for the caller
    int loaded, freed, handles;
};

class ClientConstruction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(ClientConstruction, FailsWithItsTextAndReleasesWhatItTook)
{
    // The fakes must be in place before the client exists, because its constructor already starts
    // Winsock and loads the module.
    FakeIcmpModule module;
    FakeWinsock winsock;
    GetParam().arrange(module, winsock);
    try {
        TICMP icmp;
        FAIL() << "constructed";
    } catch (const TICMPException& e) {
        EXPECT_STREQ(e.what(), GetParam().text);
        EXPECT_EQ(e.ErrorCode(), GetParam().code);
    }
    // A constructor that throws gets no destructor call, so the clean-up has to have happened by
    // now. One cleanup is expected even where Winsock startup itself failed.
    EXPECT_EQ(winsock.startups, 1);
    EXPECT_EQ(winsock.cleanups, 1);
    EXPECT_EQ(module.loaded, GetParam().loaded);
    EXPECT_EQ(module.freed, GetParam().freed);
    EXPECT_EQ(module.handlesOpen, GetParam().handles);
}

// The rows follow the steps of construction: Winsock, module, entry points, handle. The first two
// fail before a library is loaded, so they expect 0 loads and 0 frees; the others expect 1 and 1.
// The last argument gives each case its name in the test output.
INSTANTIATE_TEST_SUITE_P(
    Failures, ClientConstruction,
    ::testing::Values(
        ConstructionCase{"WinsockRefused", [](auto&, auto& w) { w.startupResult = 10092; },
                         "Error initialising Winsock", 10092, 0, 0, 0},
        ConstructionCase{"ModuleMissing", [](auto& m, auto&) { m.missing = true; },
                         "Unable to register icmp.dll", ERROR_MOD_NOT_FOUND, 0, 0, 0},
        ConstructionCase{"CreateMissing", [](auto& m, auto&) { m.missingEntries = {"IcmpCreateFile"}; },
                         "Error loading dll functions", ERROR_PROC_NOT_FOUND, 1, 1, 0},
        ConstructionCase{"CloseMissing", [](auto& m, auto&) { m.missingEntries = {"IcmpCloseHandle"}; },
                         "Error loading dll functions", ERROR_PROC_NOT_FOUND, 1, 1, 0},
        ConstructionCase{"SendMissing", [](auto& m, auto&) { m.missingEntries = {"IcmpSendEcho"}; },
                         "Error loading dll functions", ERROR_PROC_NOT_FOUND, 1, 1, 0},
        ConstructionCase{"NoHandle", [](auto& m, auto&) { m.refuseHandle = true; },
                         "Unable to get ping handle", ERROR_ACCESS_DENIED, 1, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Client, FreshObjectDefaultsAndDestructionReleasesAll)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    {
        // The inner scope destroys the client while the fakes are still there to count what it
        // gave back.
        TICMP icmp;
        EXPECT_EQ(icmp.Size(), 56);
        EXPECT_EQ(icmp.Timeout(), 4000);
        EXPECT_EQ(icmp.TTL(), 64);
        EXPECT_EQ(icmp.Flags(), 0);
        EXPECT_EQ(icmp.Address(), "");
        EXPECT_EQ(icmp.LastError(), 0u);
        const ICMP_ECHO_REPLY zero{};
        EXPECT_TRUE(SameReply(icmp.Reply(), zero));
    }
    EXPECT_EQ(module.handlesClosed, 1);
    EXPECT_EQ(module.freed, 1);
    EXPECT_EQ(winsock.cleanups, 1);
}

struct PayloadCase {
    int size;
    std::string data;
};

class ClientPayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(ClientPayload, SendsEchoTextThenSpacesWithoutTerminator)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    TICMP icmp;
    icmp.setAddress("127.0.0.1");
    icmp.setSize(GetParam().size);
    icmp.Ping();
    ASSERT_EQ(module.sent.size(), 1u);
    const SentEcho& e = module.sent[0];
    // At 56 the text takes 45 characters and 11 spaces follow. The comparison covers the full
    // length sent, so a terminating zero would fail it.
    EXPECT_EQ(std::string(e.data.begin(), e.data.end()), GetParam().data);
    // Room for the record and the echoed data. Without the max, -5 would ask for less than one
    // record.
    EXPECT_EQ(e.replySize, std::max(GetParam().size, 0) + sizeof(ICMP_ECHO_REPLY));
    EXPECT_EQ(e.destination, Ip("127.0.0.1"));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ClientPayload,
    ::testing::Values(PayloadCase{0, ""}, PayloadCase{10, "Pinging fr"},
                      PayloadCase{56, "Pinging from Zarnok code written by Varnelsky           "},
                      // A negative size (a preference typed as "-5") sends no data.
                      PayloadCase{-5, ""}));

TEST(Client, OnlyTheLowBytesOfTtlAndFlagsAndTheLow16BitsOfSizeGoOut)
{
    struct Case { int ttl, flags, size; BYTE wireTtl, wireFlags; WORD wireSize; };
    // 300 is 0x12C, so 44 goes out; 0x102 leaves 2, 256 leaves 0, and a size of 65546 leaves 10.
    for (const Case& c : {Case{300, 0x102, 56, 44, 2, 56}, Case{256, 0, 56, 0, 0, 56},
                          Case{64, 2, 65536 + 10, 64, 2, 10}}) {
        FakeIcmpModule module;
        FakeWinsock winsock;
        TICMP icmp;
        icmp.setAddress("10.1.2.3");
        icmp.setTTL(c.ttl);
        icmp.setFlags(c.flags);
        icmp.setSize(c.size);
        icmp.Ping();
        ASSERT_EQ(module.sent.size(), 1u);
        EXPECT_EQ(module.sent[0].options.Ttl, c.wireTtl) << c.ttl;
        EXPECT_EQ(module.sent[0].options.Flags, c.wireFlags);
        EXPECT_EQ(module.sent[0].options.Tos, 0);
        EXPECT_EQ(module.sent[0].requestSize, c.wireSize);
        // The reply size keeps the full value: with 65546 the request is 10 bytes, yet the buffer
        // has room for 65546 plus the record.
        EXPECT_EQ(module.sent[0].replySize, DWORD(c.size) + sizeof(ICMP_ECHO_REPLY));
    }
}

TEST(Client, TimeoutsAreBoundedToWhatThePreferencesAllow)
{
    struct Case { int timeout; DWORD passed; };
    // Values are held between 0 and 99999. Unclamped, -1 would turn into 4294967295 as a DWORD.
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int.
    for (const Case& c : {Case{4000, 4000}, Case{99999, 99999}, Case{100000, 99999},
                          Case{2147483647, 99999}, Case{-1, 0}, Case{-2147483647 - 1, 0}}) {
        FakeIcmpModule module;
        FakeWinsock winsock;
        TICMP icmp;
        icmp.setAddress("127.0.0.1");
        icmp.setTimeout(c.timeout);
        icmp.Ping();
        ASSERT_EQ(module.sent.size(), 1u);
        EXPECT_EQ(module.sent[0].timeout, c.passed) << c.timeout;
    }
}

TEST(Client, ReplyIsKeptAndEventsComeInOrder)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    module.answer = echoBack;
    TICMP icmp;
    Events events;
    events.attach(icmp);
    // Replaces the handler set by attach, so it has to come after it; the display and request
    // handlers stay.
    icmp.OnEchoReply = [&](TICMP* sender, int status) {
        EXPECT_EQ(sender, &icmp);
        EXPECT_EQ(sender->Reply().DataSize, 56); // already current in the handler
        events.log.push_back("reply:" + std::to_string(status));
    };
    icmp.setAddress("127.0.0.1");
    EXPECT_EQ(icmp.Ping(), 1);
    EXPECT_EQ(events.log, (std::vector<std::string>{"request", "reply:1"}));
    EXPECT_EQ(icmp.Reply().Address, Ip("127.0.0.1"));
    EXPECT_EQ(icmp.Reply().RoundTripTime, 3u);
    EXPECT_EQ(icmp.LastError(), 0u);
    EXPECT_EQ(icmp.HostName(), "127.0.0.1");
    EXPECT_EQ(icmp.HostIP(), "127.0.0.1");
}

TEST(Client, TimeOutStillReportsRequestAndZeroReply)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    // No answer is set on the module, so the ping ends as a time-out, and OnEchoReply still comes,
    // with 0.
    TICMP icmp;
    Events events;
    events.attach(icmp);
    icmp.setAddress("10.9.9.9");
    EXPECT_EQ(icmp.Ping(), 0);
    EXPECT_EQ(events.log, (std::vector<std::string>{"request", "reply:0"}));
    EXPECT_EQ(icmp.LastError(), IP_REQ_TIMED_OUT);
}

TEST(Client, UnknownNameReportsBothTextsAndKeepsTheReply)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    module.answer = echoBack;
    TICMP icmp;
    icmp.setAddress("127.0.0.1");
    icmp.Ping();
    const ICMP_ECHO_REPLY before = icmp.Reply();
    Events events;
    // Attached only now, to keep the events of the first, successful ping out of the log.
    events.attach(icmp);
    icmp.setAddress("nowhere.invalid");
    EXPECT_EQ(icmp.Ping(), 0);
    // There is no request event: the ping stops before anything is sent, which is also why the
    // module still holds just the first echo.
    EXPECT_EQ(events.log, (std::vector<std::string>{"display:Unable to resolve nowhere.invalid",
                                                     "display:Invalid host address"}));
    EXPECT_EQ(icmp.LastError(), IP_BAD_DESTINATION);
    EXPECT_TRUE(SameReply(before, icmp.Reply()));
    EXPECT_EQ(module.sent.size(), 1u);
    // Unresolved stays unresolved: the next ping looks the name up again.
    icmp.Ping();
    EXPECT_EQ(winsock.lookedUp, (std::vector<std::string>{"nowhere.invalid", "nowhere.invalid"}));
}

TEST(Client, NamesResolveOnceUntilTheAddressChanges)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    // Two addresses, of which the first is used. The official name differs from the one asked for,
    // so HostName shows which of them is kept.
    winsock.hosts["multi.test"] = HostEntry{"multi.official", {}, {Ip("10.0.0.7"), Ip("10.0.0.8")}};
    TICMP icmp;
    icmp.setAddress("multi.test");
    icmp.Ping();
    // Setting the same text again must not discard the resolved address, so there is still one
    // look-up after two pings.
    icmp.setAddress("multi.test");
    icmp.Ping();
    EXPECT_EQ(winsock.lookedUp.size(), 1u);
    EXPECT_EQ(icmp.HostName(), "multi.official");
    EXPECT_EQ(icmp.HostIP(), "10.0.0.7");
    EXPECT_EQ(module.sent.back().destination, Ip("10.0.0.7"));
    icmp.setAddress("127.0.0.1");
    icmp.Ping();
    EXPECT_EQ(winsock.lookedUp.size(), 1u); // numeric text never reaches the look-up
    EXPECT_EQ(module.sent.back().destination, Ip("127.0.0.1"));
}

TEST(Client, AllOnesAddressIsNeverPinged)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    // This address has the same bits as INADDR_NONE, the error value of inet_addr. The entry lets
    // a look-up succeed, so the refusal comes from the value itself and the "Unable to resolve"
    // text does not appear.
    winsock.hosts["255.255.255.255"] = HostEntry{"255.255.255.255", {}, {0xFFFFFFFFu}};
    TICMP icmp;
    Events events;
    events.attach(icmp);
    icmp.setAddress("255.255.255.255");
    EXPECT_EQ(icmp.Ping(), 0);
    EXPECT_EQ(events.log, (std::vector<std::string>{"display:Invalid host address"}));
    EXPECT_TRUE(module.sent.empty());
}

TEST(Client, ExceptionFromReplyHandlerLeavesAfterTheReplyWasKept)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    module.answer = echoBack;
    TICMP icmp;
    // The exception passes out through Ping. The reply and error are stored before the handler
    // runs, so both are current after the throw.
    icmp.OnEchoReply = [](TICMP*, int) { throw std::runtime_error("handler"); };
    icmp.setAddress("127.0.0.1");
    EXPECT_THROW(icmp.Ping(), std::runtime_error);
    EXPECT_EQ(icmp.Reply().DataSize, 56);
    EXPECT_EQ(icmp.LastError(), 0u);
}

} // namespace
