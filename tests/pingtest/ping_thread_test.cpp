/*
 * Runs TPingThread against a fake resolver and a fake ICMP module, so that each case chooses the
 * answer its worker gets. A worker test installs both fakes, then calls RunWorker, which waits for
 * the thread to end and returns the text, state, reply time and number of hand-offs. The table
 * covers what becomes of a reply, of silence and of an unknown name. The separate worker tests
 * cover failures that come before a request, where the module's request count has to stay 0.
 */
#include "tests/threads/qt_test_app.h"

#include "pingtest/PingThread.h"
#include "pingtest/ping_state.h"
#include "tests/pingtest/run_worker.h"
#include "tests/support/fake_icmp_module.h"
#include "tests/support/fake_winsock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace platform;
using nk_test::FakeIcmpModule;
using nk_test::FakeWinsock;
using nk_test::Ip;
using nk_test::RunWorker;
using Outcome = nk_test::WorkerOutcome;

namespace {

// The answer plays the remote host: it fills the reply and returns how many replies came. The text
// is compared whole, line breaks included.
struct ReportCase {
    const char* name;
    const char* host;
    FakeIcmpModule::RecordAnswer answer;
    std::string text;
    int state;
    std::optional<std::uint32_t> replyMs; // handed over beside the text, whatever its shape
};

class Report : public ::testing::TestWithParam<ReportCase> {};

} // namespace

TEST_P(Report, HandsBackTheTextStateAndTimeOfTheReply)
{
    const ReportCase& c = GetParam();
    // Both fakes have to be in place before the worker starts, and they outlive it because
    // RunWorker returns only after WaitFor.
    FakeWinsock names({{"10.0.0.7", "10.0.0.7"}, {"host.lab", "10.0.0.8"}});
    FakeIcmpModule module(c.answer);
    const Outcome out = RunWorker(c.host);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(out.state, c.state);
    EXPECT_EQ(out.replyMs, c.replyMs);
    // With no hand-off the outcome would keep its initial state of -1; a count above 1 would mean
    // that OnTerminate ran again for the same worker.
    EXPECT_EQ(out.handOffs, 1);
    EXPECT_EQ(names.balance(), 0) << "every start of the sockets library is released";
}

// A reply from the wrong address or of the wrong size is psFailed, yet its time is still handed
// over; only without a reply is the time empty. RunWorker asks for 32 bytes by default, so a reply
// one byte short reads "31 bytes". 4000000000 lies above 2147483647, so a signed 32-bit reading
// would show -294967296 instead.
INSTANTIATE_TEST_SUITE_P(
    Worker, Report,
    ::testing::Values(
        ReportCase{"ReplyOfZeroMs", "10.0.0.7",
                   [](IPAddr d, WORD s, DWORD, ICMP_ECHO_REPLY& r) { return nk_test::Echo(d, s, 0, r); },
                   "Replied in 0 msecs", psReplied, 0},
        ReportCase{"NameGetsItsFirstAddressPinged", "host.lab",
                   [](IPAddr d, WORD s, DWORD, ICMP_ECHO_REPLY& r) {
                       return d == Ip("10.0.0.8") ? nk_test::Echo(d, s, 17, r) : 0u;
                   },
                   "Replied in 17 msecs", psReplied, 17},
        ReportCase{"TimeIsUnsigned", "10.0.0.7",
                   [](IPAddr d, WORD s, DWORD, ICMP_ECHO_REPLY& r) { return nk_test::Echo(d, s, 4000000000u, r); },
                   "Replied in 4000000000 msecs", psReplied, 4000000000u},
        ReportCase{"NoReply", "10.0.0.7",
                   [](IPAddr, WORD, DWORD, ICMP_ECHO_REPLY&) { return 0u; },
                   "Cannot Ping Host", psFailed, std::nullopt},
        ReportCase{"ReplyFromAnotherAddress", "10.0.0.7",
                   [](IPAddr, WORD s, DWORD, ICMP_ECHO_REPLY& r) { return nk_test::Echo(Ip("10.9.9.9"), s, 3, r); },
                   "10.9.9.9 Replied  in 3 msecs\r\n*** Not Expected IP Address", psFailed, 3},
        ReportCase{"ReplyOfAnotherSize", "10.0.0.7",
                   [](IPAddr d, WORD s, DWORD, ICMP_ECHO_REPLY& r) { return nk_test::Echo(d, WORD(s - 1), 4, r); },
                   "Replied with 31 bytes in 4 msecs\r\n*** Not Expected Size", psFailed, 4},
        ReportCase{"NameThatDoesNotResolve", "nowhere.lab",
                   [](IPAddr, WORD, DWORD, ICMP_ECHO_REPLY&) -> DWORD {
                       // ADD_FAILURE records the failure and goes on; a fatal assertion would not
                       // compile in a lambda that returns a value.
                       ADD_FAILURE() << "a request was sent for a name that did not resolve";
                       return 0;
                   },
                   "Could Not Resolve", psFailed, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the ICMP module the cell fails with the engine's own text, once, instead of handing
// back "waiting" for the pass to restart it forever.
TEST(Worker, MissingIcmpModuleFailsWithTheEnginesText)
{
    // The host resolves, so the look-up cannot be the cause of the failure.
    FakeWinsock names({{"10.0.0.7", "10.0.0.7"}});
    FakeIcmpModule module([](IPAddr, WORD, DWORD, ICMP_ECHO_REPLY&) { return 0u; });
    module.missing = true;
    const Outcome out = RunWorker("10.0.0.7");
    EXPECT_EQ(out.text, "Unable to register icmp.dll");
    EXPECT_EQ(out.state, psFailed);
    EXPECT_EQ(module.requests, 0);
}

// Where the user may not open ICMP sockets, the cell also says how to allow them.
TEST(Worker, NoIcmpPermissionFailsWithAdvice)
{
    FakeWinsock names({{"10.0.0.7", "10.0.0.7"}});
    FakeIcmpModule module([](IPAddr, WORD, DWORD, ICMP_ECHO_REPLY&) { return 0u; });
    module.refuseHandle = true;
    const Outcome out = RunWorker("10.0.0.7");
    EXPECT_EQ(out.state, psFailed);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text opens with the engine's message on a line of its own. The two checks below look for the
    // advice anywhere in the text.
    EXPECT_EQ(out.text.rfind("Unable to get ping handle\r\n", 0), 0u) << out.text;
    EXPECT_NE(out.text.find("net.ipv4.ping_group_range"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("setcap cap_net_raw+ep"), std::string::npos) << out.text;
    EXPECT_EQ(module.requests, 0);
}

TEST(ResolveHost, FirstAddressOrEmpty)
{
    FakeWinsock names({{"multi.lab", "10.0.0.9"}});
    EXPECT_EQ(TPingThread::ResolveHost("multi.lab", 5000), "10.0.0.9");
    EXPECT_EQ(TPingThread::ResolveHost("unknown.lab", 5000), "");
    EXPECT_EQ(TPingThread::ResolveHost("", 5000), "");
    // Checked after a found name, an unknown one and an empty one, so the failing look-ups must
    // balance their startups too.
    EXPECT_EQ(names.balance(), 0);
}

// A look-up that never ends holds the cell no longer than its ping time-out.
TEST(Worker, AHungLookUpCouldNotResolveWithinThePingTimeOut)
{
    FakeWinsock names({{"hung.lab", "10.0.0.8"}});
    FakeIcmpModule module([](IPAddr, WORD, DWORD, ICMP_ECHO_REPLY&) { return 0u; });
    // The name is listed and would resolve, so only the held answer can make it fail. Nothing
    // releases it before RunWorker returns: a worker that waited for the answer instead of its 200
    // ms would never end.
    names.hold();
    const Outcome out = RunWorker("hung.lab", 32, 200);
    EXPECT_EQ(out.state, psFailed);
    EXPECT_EQ(out.text, "Could Not Resolve");
    EXPECT_EQ(out.handOffs, 1);
    EXPECT_EQ(module.requests, 0);
}
