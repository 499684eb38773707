// The wait of one echo: each poll's time-out stays within what poll takes, whatever the echo's.

#include "platform/icmpmodule/echo_wait.h"

#include <gtest/gtest.h>

#include <climits>

using namespace nkicmp;
using std::chrono::milliseconds;

namespace {

TEST(EchoWait, EachPollWaitsAPositiveSliceOfWhatIsLeft)
{
    const struct {
        milliseconds left;
        int slice;
    } cases[] = {
        {milliseconds(-5), 1}, // the deadline passed while reading
        {milliseconds(0), 1},
        {milliseconds(299), 300},
        {milliseconds(60000), 60001},
        {milliseconds(INT_MAX), 60001},
        {milliseconds(0xFFFFFFFFLL), 60001}, // the largest time-out the module takes
    };
    for (const auto& c : cases)
        EXPECT_EQ(PollSliceMs(c.left), c.slice) << c.left.count() << " ms left";
}

} // namespace
