/*
 * Checks the Windows-style basics: system message texts and their trimmed form, the last error of
 * each thread, thread identifiers and the tick count. Where a test starts a thread, it joins it
 * before reading what the thread wrote, so the captured variables need no lock.
 */
#include "platform/core/last_error.h"
#include "platform/core/service.h"
#include "platform/core/system_message.h"
#include "platform/core/tick_count.h"
#include "platform/threads/thread_id.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace platform;

TEST(SystemMessageText, DropsTrailingFullStopsAndBlanks)
{
    EXPECT_EQ(SysErrorMessage(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
    EXPECT_EQ(SystemMessageText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified");
    EXPECT_EQ(SystemMessageText(IP_REQ_TIMED_OUT), "The request timed out");
}

TEST(SystemMessageText, UnknownCodeIsEmpty)
{
    EXPECT_EQ(SystemMessageText(424242), "");
}

TEST(SystemMessageText, NeverLongerThan255)
{
    const std::string a250(250, 'a');
    // The text is cut to 255 characters first and trimmed afterwards. In the third case 250
    // letters and the five characters of " .\r\n." fill the 255, the cut drops the 40 c's, and
    // trimming then leaves the 250 letters. Trimming first would find nothing to remove behind the
    // c's.
    const struct {
        std::string raw, quoted;
    } cases[] = {
        {std::string(300, 'x'), std::string(255, 'x')},
        {a250 + std::string(5, 'b') + ".", a250 + std::string(5, 'b')}, // the full stop is past the cut
        {a250 + " .\r\n." + std::string(40, 'c'), a250},              // what the cut leaves is trimmed
        {"Access is denied.\r\n", "Access is denied"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuotedMessage(c.raw), c.quoted) << c.raw.size();
    for (DWORD code : {ERROR_NOT_ENOUGH_MEMORY, WSAENOBUFS, WSATRY_AGAIN, IP_GENERAL_FAILURE})
        EXPECT_EQ(SystemMessageText(code), QuotedMessage(SysErrorMessage(code))) << code;
}

TEST(LastError, IsPerThread)
{
    SetLastError(5);
    // Starts at 99 so that the 0 expected below can only come from the thread's own read.
    DWORD seenByOther = 99;
    std::thread([&] { seenByOther = GetLastError(); }).join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(WSAGetLastError(), 5u);
}

TEST(ThreadId, NeverReusedAcrossThreads)
{
    std::set<DWORD> ids{GetCurrentThreadId()};
    for (int i = 0; i < 50; ++i) {
        DWORD id = 0;
        // Each thread has ended before the next starts, which is when a system thread identifier
        // could be given out again.
        std::thread([&] { id = GetCurrentThreadId(); }).join();
        EXPECT_TRUE(ids.insert(id).second) << "identifier " << id << " given twice";
    }
}

TEST(ThreadId, ReservedIdIsAdopted)
{
    const DWORD reserved = ReserveThreadId();
    DWORD seen = 0;
    std::thread([&] {
        AdoptThreadId(reserved);
        seen = GetCurrentThreadId();
    }).join();
    EXPECT_EQ(seen, reserved);
}

TEST(TickCount, FakeClockReplacesRealOneForItsScope)
{
    {
        // 0xFFFFFFF0 is 16 ticks before the 32-bit count wraps to 0, so the 7 set next lies just
        // past the wrap.
        nk_test::FakeClock fake(0xFFFFFFF0u, 0);
        EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
        fake.set(7);
        EXPECT_EQ(GetTickCount(), 7u);
    }
    EXPECT_NE(GetTickCount(), 0xFFFFFFF0u);
}
