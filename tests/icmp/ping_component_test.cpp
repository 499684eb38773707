// TPing against fakes: forwarded properties, relayed events, and the asynchronous look-up that
// completes on the component's hidden window.

#include "icmp/Ping.h"
#include "platform/messages/hidden_window.h"
#include "platform/messages/thread_queue.h"
#include "tests/icmp/pump.h"
#include "tests/support/fake_icmp_module.h"
#include "tests/support/fake_winsock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace nk_test;
using namespace platform;

namespace {

// Drives the ping component against a fake ICMP module and a fake Winsock, checking its
// properties, its events and the life of a name look-up. A look-up of a name ends as a message to
// the component's hidden window, so tests must pump the thread's messages before they see the
// result. Dotted addresses and cancels report during the call itself. LookupLog records each
// completion, and holding the fake Winsock keeps a look-up pending for the tests that need it
// unfinished.
struct LookupLog {
    std::vector<int> errors;
    std::vector<std::string> results;
    void attach(TPing& ping)
    {
        // The result is read inside the handler, so each entry is what the component held when it
        // raised the event, not what it holds later.
        ping.OnDnsLookupDone = [this](TPing* sender, WORD error) {
            errors.push_back(error);
            results.push_back(sender->DnsResult());
        };
    }
};

TEST(PingComponent, NewComponentHasTheClientDefaults)
{
    // The fakes are declared before the component so that they are there when it is constructed
    // and still there when its destructor closes the ICMP handle.
    FakeIcmpModule module;
    FakeWinsock winsock;
    TPing ping;
    EXPECT_EQ(ping.Size(), 56);
    EXPECT_EQ(ping.Timeout(), 4000);
    EXPECT_EQ(ping.TTL(), 64);
    EXPECT_EQ(ping.Flags(), 0);
    EXPECT_EQ(ping.Address(), "");
    EXPECT_EQ(ping.DnsResult(), "");
    EXPECT_TRUE(SameReply(ping.Reply(), ICMP_ECHO_REPLY{}));
    EXPECT_NE(ping.Window(), nullptr);
}

TEST(PingComponent, PropertiesReadBackThroughTheClient)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    TPing ping;
    ping.setAddress("host.example");
    // Sizes below zero and a TTL too large for a byte come back unchanged: the setters neither
    // clamp nor reject.
    ping.setSize(-5);
    ping.setTimeout(99999);
    ping.setTTL(300);
    ping.setFlags(2);
    EXPECT_EQ(ping.Address(), "host.example");
    EXPECT_EQ(ping.Size(), -5);
    EXPECT_EQ(ping.Timeout(), 99999);
    EXPECT_EQ(ping.TTL(), 300);
    EXPECT_EQ(ping.Flags(), 2);
}

TEST(PingComponent, ConstructionFailureReachesTheCreator)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    // Must be set before the component exists, because the module is loaded during construction.
    module.missing = true;
    EXPECT_THROW({ TPing ping; }, TICMPException);
    // The destructor of a half-built object doesn't run, so equal counts show that a Winsock start
    // is undone on the way out of the constructor.
    EXPECT_EQ(winsock.cleanups, winsock.startups);
}

TEST(PingComponent, RelaysEventsWithItselfAsSenderAndTheClientAsIcmp)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    TPing ping;
    std::vector<std::string> log;
    // Filled in by the request event and compared in the reply event, which shows that both pass
    // the same client.
    TICMP* client = nullptr;
    ping.OnEchoRequest = [&](TPing* s, TICMP* icmp) {
        EXPECT_EQ(s, &ping);
        client = icmp;
        log.push_back("request");
    };
    ping.OnEchoReply = [&](TPing* s, TICMP* icmp, int status) {
        EXPECT_EQ(s, &ping);
        EXPECT_EQ(icmp, client);
        log.push_back("reply:" + std::to_string(status));
    };
    ping.OnDisplay = [&](TPing* s, TICMP*, const std::string& m) {
        EXPECT_EQ(s, &ping);
        log.push_back(m);
    };
    ping.setAddress("10.9.9.9");
    EXPECT_EQ(ping.Ping(), 0);
    // An empty address fails before anything is sent: the log gains two display messages, the
    // first ending in the empty name, and no second request.
    ping.setAddress("");
    EXPECT_EQ(ping.Ping(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"request", "reply:0", "Unable to resolve ",
                                              "Invalid host address"}));
    ASSERT_NE(client, nullptr);
}

TEST(PingComponent, DottedLookupCompletesBeforeItReturns)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    TPing ping;
    LookupLog log;
    log.attach(ping);
    ping.DnsLookup("10.1.2.3");
    EXPECT_EQ(log.errors, std::vector<int>{0});
    EXPECT_EQ(log.results, std::vector<std::string>{"10.1.2.3"});
    // No messages are pumped in this test, so the event came from inside DnsLookup, and the empty
    // list shows that no resolver was asked.
    EXPECT_TRUE(winsock.lookedUp.empty());
}

TEST(PingComponent, NameLookupCompletesOnTheHiddenWindow)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    // Of the two addresses, the first becomes the result.
    winsock.hosts["gw.test"] = HostEntry{"gw.test", {"gateway"}, {Ip("198.18.1.1"), Ip("198.18.1.2")}};
    TPing ping;
    LookupLog log;
    log.attach(ping);
    ping.DnsLookup("gw.test");
    EXPECT_EQ(ping.DnsResult(), "");
    EXPECT_TRUE(log.errors.empty()); // only through the window's messages
    PumpUntil([&] { return !log.errors.empty(); });
    EXPECT_EQ(log.errors, std::vector<int>{0});
    EXPECT_EQ(ping.DnsResult(), "198.18.1.1");
}

TEST(PingComponent, FailedLookupReportsTheWinsockCode)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    TPing ping;
    LookupLog log;
    log.attach(ping);
    // The fake has no entry for this name. The failure still arrives through the window, with the
    // code as the event's error and an empty result.
    ping.DnsLookup("unknown.test");
    PumpUntil([&] { return !log.errors.empty(); });
    EXPECT_EQ(log.errors, std::vector<int>{int(WSAHOST_NOT_FOUND)});
    EXPECT_EQ(log.results, std::vector<std::string>{""});
}

TEST(PingComponent, SecondLookupSupersedesTheFirst)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    winsock.hosts["first.test"] = HostEntry{"first.test", {}, {Ip("10.0.0.1")}};
    winsock.hosts["second.test"] = HostEntry{"second.test", {}, {Ip("10.0.0.2")}};
    TPing ping;
    LookupLog log;
    log.attach(ping);
    // Keeps the first look-up from finishing before the second starts; otherwise both could
    // complete and nothing would be superseded.
    winsock.hold();
    ping.DnsLookup("first.test");
    ping.DnsLookup("second.test");
    winsock.release();
    PumpUntil([&] { return !log.errors.empty(); });
    PumpUntil([] { return false; }); // let a late first completion arrive, if it were to
    // A single entry also shows that the replaced look-up ends silently, unlike a cancelled one,
    // which reports 10004.
    EXPECT_EQ(log.errors, std::vector<int>{0});
    EXPECT_EQ(log.results, std::vector<std::string>{"10.0.0.2"});
}

TEST(PingComponent, LateCompletionOfAnAbandonedLookupIsIgnored)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    TPing ping;
    LookupLog log;
    log.attach(ping);
    // A completion whose task handle is not the pending one, as if a cancel came too late.
    PostMessage(ping.Window(), TPing::WM_DNS_LOOKUP_DONE, 12345, 0);
    // A condition that doesn't come true makes the pump use up its 500 rounds of about 10 ms each,
    // so a wrong event has some five seconds to show itself.
    PumpUntil([] { return false; });
    EXPECT_TRUE(log.errors.empty());
}

TEST(PingComponent, CancelReportsOnlyAPendingLookup)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    winsock.hosts["slow.test"] = HostEntry{"slow.test", {}, {Ip("10.0.0.3")}};
    TPing ping;
    LookupLog log;
    log.attach(ping);
    // With nothing pending, a cancel raises no event.
    ping.CancelDnsLookup();
    EXPECT_TRUE(log.errors.empty());
    winsock.hold();
    ping.DnsLookup("slow.test");
    ping.CancelDnsLookup();
    // Checked before any pumping: the cancel reports from within the call. The second check, after
    // the release, shows that the finished look-up adds no further event.
    EXPECT_EQ(log.errors, std::vector<int>{10004});
    winsock.release();
    PumpUntil([] { return false; });
    EXPECT_EQ(log.errors, std::vector<int>{10004});
    EXPECT_EQ(ping.DnsResult(), "");
}

TEST(PingComponent, DestructionReportsAPendingLookupBeforeTheWindowGoes)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    winsock.hold();
    // Both variables live outside the block because the handler runs from the component's
    // destructor and they are read after it.
    std::vector<int> errors;
    bool windowAlive = false;
    {
        TPing ping;
        ping.OnDnsLookupDone = [&](TPing* sender, WORD error) {
            errors.push_back(error);
            // The handler may still use the sender and its window, so the destructor has to report
            // the pending look-up before it destroys the window.
            windowAlive = IsWindow(sender->Window());
        };
        ping.DnsLookup("held.test");
    }
    winsock.release();
    EXPECT_EQ(errors, std::vector<int>{10004});
    EXPECT_TRUE(windowAlive);
    EXPECT_EQ(module.handlesClosed, 1);
}

TEST(PingComponent, ComponentsOnManyThreadsAllGetTheirWindow)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    // Atomic because the threads count at the same time. The total is read after the joins, when
    // no thread can still add to it.
    std::atomic<int> withWindow{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            // The component is created and destroyed on the same thread, which is the one that
            // owns its window.
            TPing ping;
            if (ping.Window() && IsWindow(ping.Window()))
                ++withWindow;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(withWindow.load(), 16);
}

TEST(PingComponent, LookupWithoutAWindowFailsToStart)
{
    FakeIcmpModule module;
    FakeWinsock winsock;
    TPing ping;
    DestroyWindow(ping.Window()); // as if its creation had failed
    try {
        ping.DnsLookup("gw.test");
        // FAIL returns from the test instead of throwing, so the handler below can't mistake it
        // for the expected exception.
        FAIL() << "started";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "gw.test: can't start DNS lookup, error #10022");
    }
    ping.setAddress("10.1.1.1");
    ping.Ping();
    // A ping to a dotted address doesn't go through the window, so losing it costs the component
    // its look-ups alone.
    EXPECT_EQ(module.sent.size(), 1u); // pings regardless
}

} // namespace
