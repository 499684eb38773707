// A worker through the real resolver and ICMP module against loopback, the only host this
// machine may ping: it sends, so it stays out of the unit suites.

#include "tests/support/own_loopback.h"
#include "tests/threads/qt_test_app.h"

#include "pingtest/PingThread.h"
#include "pingtest/ping_state.h"
#include "tests/pingtest/run_worker.h"

#include <gtest/gtest.h>

#include <string>

TEST(Loopback, RepliesThroughTheRealEngine)
{
    EXPECT_EQ(TPingThread::ResolveHost("127.0.0.1", 5000), "127.0.0.1");
    const nk_test::WorkerOutcome out = nk_test::RunWorker("127.0.0.1", 56);
    EXPECT_EQ(out.state, psReplied) << out.text;
    ASSERT_TRUE(out.replyMs) << out.text;
    EXPECT_EQ(out.text, "Replied in " + std::to_string(*out.replyMs) + " msecs");
}
