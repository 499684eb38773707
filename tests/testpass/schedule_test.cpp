#include "tests/support/own_loopback.h"
#include "tests/threads/qt_test_app.h"

#include "pingtest/PingThread.h"
#include "pingtest/ping_workers.h"
#include "platform/core/service.h"
#include "tests/testpass/pass_fixture.h"
#include "ui/controls/tray_icon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

using namespace nk_test;
using Clock = std::chrono::steady_clock;

namespace {

// Real workers that note when their body began and ended.
class TimedWorkers final : public PingWorkers {
public:
    struct Span {
        std::string cellId;
        Clock::time_point created, begin, end;
    };
    TPingThread* create() override { return new Timed(*this, Clock::now()); }
    std::vector<Span> spans() const
    {
        std::lock_guard lock(mutex_);
        return spans_;
    }

private:
    class Timed final : public TPingThread {
    public:
        Timed(TimedWorkers& owner, Clock::time_point created) : owner_(owner), created_(created) {}

    protected:
        void Execute() override
        {
            const auto begin = Clock::now();
            TPingThread::Execute();
            std::lock_guard lock(owner_.mutex_);
            owner_.spans_.push_back({CellID(), created_, begin, Clock::now()});
        }

    private:
        TimedWorkers& owner_;
        Clock::time_point created_; // on the main thread, as the pass starts the worker
    };

    mutable std::mutex mutex_;
    std::vector<Span> spans_;
    platform::ScopedService<PingWorkers> use_{*this};
};

} // namespace

// Only row 1 applies: its three requests to 127.0.0.1 go one after the other, each start is
// followed by the 125 ms wait, and the pass ends with three green cells and the idle tray.
TEST(Schedule, OnlyLoopbackRowRunsItsRequestsOneAfterTheOther)
{
    TempConfigHome home;
    TimedWorkers workers;
    auto w = MakeWindow({});
    w->actTestExecute();

    const auto spans = workers.spans();
    ASSERT_EQ(spans.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(spans[i].cellId, "1" + std::to_string(i + 1));
        EXPECT_EQ(CellState(*w, 1, i + 1), psReplied) << CellHint(*w, 1, i + 1).toStdString();
        EXPECT_TRUE(CellHint(*w, 1, i + 1).startsWith("Replied in "));
        EXPECT_EQ(CellColour(*w, 1, i + 1), QColor(0, 128, 0));
    }
    for (int i = 1; i < 3; ++i) {
        EXPECT_GE(spans[i].begin, spans[i - 1].end) << "requests of one row overlapped";
        // The tick count has whole milliseconds, so a 125 ms wait may take a little less.
        const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(spans[i].created - spans[i - 1].created);
        EXPECT_GE(gap.count(), 124000) << "a start was not followed by the pacing wait";
    }
    for (int row = 2; row <= 8; ++row)
        EXPECT_EQ(CellHint(*w, row, 1), "NA");
    EXPECT_EQ(w->CoolTrayIcon1->iconIndex(), 0);
}
