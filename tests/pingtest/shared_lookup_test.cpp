// Look-ups of one name share the one in flight: bounded by each caller's own time-out, the
// resolver asked once while unanswered, and afresh after its answer; the diagnosis's look-up
// joins the pass's.

#include "pingtest/PingThread.h"
#include "platform/probes/dns_probe.h"
#include "platform/sockets/shared_lookup.h"
#include "tests/support/fake_winsock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using nk_test::FakeWinsock;

namespace {

TEST(SharedLookup, AHangingLookUpEndsWithinItsBound)
{
    FakeWinsock names({{"hung.lab", "10.0.0.5"}});
    names.hold();
    EXPECT_FALSE(LookupWithin("hung.lab", 100).answered);
    EXPECT_EQ(TPingThread::ResolveHost("hung.lab", 100), "");
    EXPECT_EQ(ResolveWithin("hung.lab", 100).status, NameStatus::NoAnswer);
    names.release();
    ASSERT_TRUE(WaitForAsyncLookups(10000));
    EXPECT_EQ(names.lookedUp, std::vector<std::string>{"hung.lab"});
    EXPECT_EQ(names.balance(), 0);
}

TEST(SharedLookup, ConcurrentLookUpsOfOneNameAskTheResolverOnce)
{
    FakeWinsock names({{"slow.lab", "10.0.0.5"}, {"other.lab", "10.0.0.6"}});
    names.hold();
    // The pass's cells and the diagnosis, at once; the name's case does not make it another.
    std::vector<std::thread> callers;
    for (const char* name : {"slow.lab", "SLOW.lab", "slow.lab", "other.lab"})
        callers.emplace_back([name] { TPingThread::ResolveHost(name, 150); });
    callers.emplace_back([] { ResolveWithin("slow.lab", 150); });
    for (std::thread& caller : callers)
        caller.join();
    names.release();
    ASSERT_TRUE(WaitForAsyncLookups(10000));
    std::vector<std::string> asked = names.lookedUp;
    for (std::string& name : asked)
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"other.lab", "slow.lab"}));
}

TEST(SharedLookup, AfterTheAnswerALookUpAsksAgain)
{
    FakeWinsock names({{"slow.lab", "10.0.0.5"}});
    EXPECT_EQ(TPingThread::ResolveHost("slow.lab", 5000), "10.0.0.5");
    EXPECT_EQ(ResolveWithin("slow.lab", 5000).status, NameStatus::Resolves);
    EXPECT_EQ(ResolveWithin("gone.lab", 5000).status, NameStatus::NoSuchName);
    // One given up on, then answered: the next asks afresh and gets the answer.
    names.hold();
    EXPECT_EQ(TPingThread::ResolveHost("slow.lab", 50), "");
    EXPECT_EQ(TPingThread::ResolveHost("10.1.2.3", 0), "10.1.2.3"); // an address asks nobody
    names.release();
    ASSERT_TRUE(WaitForAsyncLookups(10000));
    EXPECT_EQ(TPingThread::ResolveHost("slow.lab", 5000), "10.0.0.5");
    EXPECT_EQ(names.lookedUp, (std::vector<std::string>{"slow.lab", "slow.lab", "gone.lab", "slow.lab", "slow.lab"}));
}

} // namespace
