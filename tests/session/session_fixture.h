#pragma once
// A session with scripted workers, fake probes and a clock that runs passes at once, and what it
// signalled; no window.

#include "platform/core/message_pump.h"
#include "session/pass_session.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_probes.h"
#include "tests/support/stray_probes.h"
#include "tests/testpass/scripted_workers.h"

#include <QElapsedTimer>

namespace nk_test {

// Rows 2 and 3 besides the loop-back; the rest not applicable.
inline GridTargets Targets()
{
    GridTargets targets;
    targets[2] = QStringLiteral("10.0.0.2");
    targets[3] = QStringLiteral("kestrel-pc");
    return targets;
}

struct Recorded {
    std::vector<std::pair<int, int>> cells;
    std::vector<PassAlert> alerts;
    std::vector<bool> sweeps;
    int passes = 0;
};

struct SessionUnderTest {
    SessionUnderTest()
    {
        session.setTargetSource([] { return Targets(); });
        QObject::connect(&session, &PassSession::cellChanged, [this](int r, int c) { seen.cells.emplace_back(r, c); });
        QObject::connect(&session, &PassSession::alert, [this](const PassAlert& a) { seen.alerts.push_back(a); });
        QObject::connect(&session, &PassSession::sweeping, [this](bool on) { seen.sweeps.push_back(on); });
        QObject::connect(&session, &PassSession::passEnded, [this] { ++seen.passes; });
    }
    // No probe thread outlives the fake it asks.
    ~SessionUnderTest() { awaitDiagnosis(); }
    bool awaitDiagnosis()
    {
        QElapsedTimer clock;
        clock.start();
        while (session.diagnosisPending() && clock.elapsed() < 10000)
            platform::WaitForMessages(20);
        return !session.diagnosisPending();
    }

    FakeClock clock;
    ScriptedWorkers workers;
    FakeProbes probes;
    platform::ScopedService<platform::NetworkProbes> useProbes{probes};
    PassSession session;
    Recorded seen;
};

} // namespace nk_test
