/*
 * Stands in for the real ping workers with threads that report scripted outcomes. Each create()
 * call makes a ScriptedThread, which records its inputs on its own thread and then either looks up
 * its cell's outcome or blocks until a quit message. The mutex guards started_, but outcomes is
 * read without it, so a test has to fill that map before the pass starts.
 */
#include "tests/testpass/scripted_workers.h"

#include "pingtest/ping_state.h"
#include "platform/core/message_pump.h"
#include "platform/messages/thread_queue.h"

#include <QTimer>

#include <chrono>
#include <thread>

namespace nk_test {

namespace {

class ScriptedThread final : public TPingThread {
public:
    // alive counts objects rather than running threads: it rises here on creation and falls when
    // the worker is freed, which is what ~ScriptedWorkers waits for.
    explicit ScriptedThread(ScriptedWorkers& owner) : owner_(owner) { ++owner_.alive; }
    ~ScriptedThread() override { --owner_.alive; }

protected:
    void Execute() override
    {
        owner_.record({CellID(), Host(), PingSize(), PingTimeout(), PingTTL()});
        if (owner_.waitForQuit) {
            platform::MSG msg{};
            // Other messages are taken and dropped; WM_QUIT makes GetMessage return zero and ends
            // the loop.
            while (platform::GetMessage(&msg, nullptr, 0, 0)) {
            }
            ++owner_.quitsReceived;
            std::this_thread::sleep_for(std::chrono::milliseconds(owner_.quitDelayMs));
            return; // no outcome: the cell goes back to waiting
        }
        const ScriptedOutcome out = owner_.outcomeOf(CellID());
        setResultState(out.state);
        setResultText(out.text);
        setReplyMs(out.replyMs);
    }

private:
    ScriptedWorkers& owner_;
};

} // namespace

ScriptedOutcome Replied(std::uint32_t ms) { return {psReplied, "Replied in " + std::to_string(ms) + " msecs", ms}; }

TPingThread* ScriptedWorkers::create()
{
    // With atWorker 3 the countdown goes 3, 2, 1, 0 and the third create() sets the timer.
    if (duringPass_ && --duringPassCountdown_ == 0) {
        QTimer::singleShot(duringPassDelay_, std::move(duringPass_));
        // A moved-from std::function has an unspecified state, so it is cleared explicitly to keep
        // the call from being scheduled again.
        duringPass_ = nullptr;
    }
    return new ScriptedThread(*this);
}

void ScriptedWorkers::duringPass(std::function<void()> call, int afterMs, int atWorker)
{
    duringPass_ = std::move(call);
    duringPassDelay_ = afterMs;
    duringPassCountdown_ = atWorker;
}

ScriptedWorkers::~ScriptedWorkers()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alive > 0 && std::chrono::steady_clock::now() < end)
        platform::WaitForMessages(10); // their hand-offs run on this thread
    std::lock_guard lock(mutex_); // orders the workers' last writes before our destruction
}

std::vector<WorkerInputs> ScriptedWorkers::started() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

void ScriptedWorkers::record(const WorkerInputs& inputs)
{
    std::lock_guard lock(mutex_);
    started_.push_back(inputs);
}

ScriptedOutcome ScriptedWorkers::outcomeOf(const std::string& cellId) const
{
    const auto found = outcomes.find(cellId);
    return found != outcomes.end() ? found->second : Replied(0);
}

} // namespace nk_test
