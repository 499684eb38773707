#pragma once
// Workers whose outcome a test scripts per cell, installed as the pass's source of workers.
// They run on real threads and hand off through the real TThread machinery, without a network.

#include "pingtest/PingThread.h"
#include "pingtest/ping_workers.h"
#include "platform/core/service.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nk_test {

struct ScriptedOutcome {
    int state;
    std::string text;
    std::optional<std::uint32_t> replyMs = std::nullopt; // none: no reply came
};

// A matching reply after ms, as a real worker hands it back.
ScriptedOutcome Replied(std::uint32_t ms);

// What one worker was given when it started.
struct WorkerInputs {
    std::string cellId;
    std::string host;
    int size;
    int timeout;
    int ttl;
};

class ScriptedWorkers final : public PingWorkers {
public:
    // Outcome of a cell; a cell without an entry replies.
    std::map<std::string, ScriptedOutcome> outcomes;
    // Set: workers wait for a quit message instead of reporting (a request that never ends).
    bool waitForQuit = false;
    int quitDelayMs = 0; // how long a worker takes to end after its quit message

    TPingThread* create() override;

    // Runs call afterMs after the atWorker-th worker from now is created, from the pass's
    // message processing: the pass is then surely under way.
    void duringPass(std::function<void()> call, int afterMs = 0, int atWorker = 1);

    // Waits until every worker it made has ended, so none outlives the test's objects.
    ~ScriptedWorkers() override;
    std::atomic<int> alive{0};

    std::vector<WorkerInputs> started() const;
    std::atomic<int> quitsReceived{0};

    // Called by the workers.
    void record(const WorkerInputs& inputs);
    ScriptedOutcome outcomeOf(const std::string& cellId) const;

private:
    mutable std::mutex mutex_;
    std::vector<WorkerInputs> started_;
    std::function<void()> duringPass_;
    int duringPassDelay_ = 0;
    int duringPassCountdown_ = 0;
    platform::ScopedService<PingWorkers> use_{*this};
};

} // namespace nk_test
