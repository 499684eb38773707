// The diagnosis a session asks for after a pass: probes on a thread of their own, only the newest
// diagnosis delivered, and none delivered to a session that is gone.

#include "session/pass_session.h"

#include "platform/core/message_pump.h"
#include "platform/core/service.h"
#include "tests/diagnosis/scene_facts.h"
#include "tests/support/fake_probes.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <condition_variable>

namespace {

using namespace diagnosis;

// Answers DNS 1's query only when released; counts the probe runs that have ended.
struct GatedProbes final : nk_test::FakeProbes {
    // The tests set this before they call diagnose, so it is in place when the query compares it.
    platform::IPAddr held = 0;
    bool released = false;
    int ended = 0;
    std::condition_variable change;
    platform::DnsAnswer dnsQuery(platform::IPAddr server, const std::string& name, int timeoutMs) override
    {
        {
            std::unique_lock hold(gate);
            // Only a query to the held address waits; one to another server passes at once, which
            // lets a newer diagnosis finish while an older one is stuck.
            change.wait(hold, [&] { return released || server != held; });
        }
        const auto status = FakeProbes::dnsQuery(server, name, timeoutMs);
        std::lock_guard hold(gate);
        // Counted before the query returns to its caller, so a reached count doesn't yet mean that
        // the diagnosis has been handed over.
        ++ended;
        change.notify_all();
        return status;
    }
    void release()
    {
        std::lock_guard hold(gate);
        released = true;
        change.notify_all();
    }
    void awaitEnded(int count)
    {
        std::unique_lock hold(gate);
        // Gives up after 10 seconds without a sign to the caller, so that a lost probe can't hang
        // the run.
        change.wait_for(hold, std::chrono::seconds(10), [&] { return ended >= count; });
    }
    std::mutex gate;
};

// The result is in network byte order, as inet_pton writes it.
platform::IPAddr Ip(const std::string& dotted)
{
    in_addr a{};
    ::inet_pton(AF_INET, dotted.c_str(), &a);
    return a.s_addr;
}

// Keeps handling messages for the whole time, giving a late delivery the chance to arrive before a
// test checks that none did.
void ProcessFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        platform::WaitForMessages(10);
}

TEST(SessionDiagnosis, OnlyTheNewestDiagnosisIsDelivered)
{
    static GatedProbes probes; // outlives every probe thread
    platform::ScopedService<platform::NetworkProbes> use(probes);
    Facts first = nk_test::SceneFacts();
    // With no second DNS server each diagnosis makes one counted query, so awaitEnded(2) below
    // covers both diagnoses.
    first.dns2.clear();
    first.dns1 = "198.18.1.77";
    probes.held = Ip(first.dns1);
    Facts second = nk_test::SceneFacts();
    second.dns2.clear();
    probes.dns = {{Ip(second.dns1), platform::DnsStatus::Answers}};

    PassSession session;
    session.diagnose(first, Grid{}, 1000);
    EXPECT_TRUE(session.diagnosisPending());
    // Replaces the first diagnosis while its query is still held.
    session.diagnose(second, Grid{}, 1000);
    // Bounded to 500 rounds, so a diagnosis that never comes fails the assertion below instead of
    // looping forever.
    for (int i = 0; i < 500 && session.diagnosisPending(); ++i)
        platform::WaitForMessages(10);
    ASSERT_FALSE(session.diagnosisPending());
    EXPECT_EQ(session.lastDiagnosis()->layers[std::size_t(Layer::Dns1)].host, second.dns1);

    probes.release(); // the older pass's probes end now
    probes.awaitEnded(2);
    ProcessFor(100);
    EXPECT_EQ(session.lastDiagnosis()->layers[std::size_t(Layer::Dns1)].host, second.dns1);
    EXPECT_EQ(session.lastDiagnosis()->layers[std::size_t(Layer::Dns1)].state, State::Ok);
}

TEST(SessionDiagnosis, ProbesThatEndAfterTheSessionIsGoneTouchNothing)
{
    static GatedProbes probes;
    platform::ScopedService<platform::NetworkProbes> use(probes);
    Facts facts = nk_test::SceneFacts();
    facts.dns2.clear();
    probes.held = Ip(facts.dns1);
    {
        // The session is destroyed while its query is still held. Its destructor must not wait for
        // the probe, since the release comes only after this scope.
        PassSession session;
        session.diagnose(facts, Grid{}, 1000);
    }
    probes.release();
    probes.awaitEnded(1);
    ProcessFor(100);
    EXPECT_EQ(probes.ended, 1);
}

} // namespace
