// Thread message queues and hidden windows: a window's procedure runs on its own thread, posts to
// ended threads fail, and windows of the Qt main thread are served by the Qt event loop.

#include "platform/core/last_error.h"
#include "platform/messages/hidden_window.h"
#include "platform/messages/thread_queue.h"
#include "platform/threads/thread_id.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace platform;

namespace {

// These tests post messages between threads and check where, and whether, they are handled. The
// window tests share one class, whose procedure records its thread and adds up wParam in the two
// atomics; a test that reads the sum sets it to zero before posting. registerTestClass has to run
// before makeWindow and may be called by each test. Worker threads hand over their identifier or
// window through promises, since nothing can be posted before those are known.
std::atomic<DWORD> procThread{0};
// A sum of wParam values, not a count of calls: one message posted with 5 leaves 5 here.
std::atomic<int> procCalls{0};

LRESULT recordingProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    // Other messages sent to the window must not disturb the recorded values.
    if (message == WM_USER + 7) {
        procThread = GetCurrentThreadId();
        procCalls += int(wParam);
    }
    return 0;
}

void registerTestClass()
{
    WNDCLASSA c{};
    c.lpfnWndProc = recordingProc;
    // Room for one LONG_PTR, so offset 0 is valid and offset sizeof(LONG_PTR) is already outside.
    c.cbWndExtra = sizeof(LONG_PTR);
    c.lpszClassName = "NkTestWindowClass";
    WNDCLASSA existing;
    // The class outlives the test that registered it, and registering the name twice fails, so
    // later tests find it here and go on.
    if (!GetClassInfoA(HInstance(), c.lpszClassName, &existing)) {
        ASSERT_NE(RegisterClassA(&c), 0);
    }
}

HWND makeWindow() { return CreateWindowExA(0, "NkTestWindowClass", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, HInstance(), nullptr); }

TEST(ThreadQueue, WorkerLoopGetsItsMessagesAndEndsOnQuit)
{
    std::promise<DWORD> idOf;
    std::vector<UINT> seen;
    std::thread worker([&] {
        idOf.set_value(GetCurrentThreadId());
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0))
            seen.push_back(msg.message);
        // GetMessage returns 0 for WM_QUIT, so the loop body never sees it; it is recorded from
        // msg afterwards.
        seen.push_back(msg.message);
    });
    const DWORD id = idOf.get_future().get();
    EXPECT_TRUE(PostThreadMessage(id, WM_USER + 1, 0, 0));
    EXPECT_TRUE(PostThreadMessage(id, WM_QUIT, 0, 0));
    // The join makes reading the plain vector free of races and also ensures the thread has ended
    // for the last check.
    worker.join();
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_QUIT}));
    // The thread has ended: its identifier takes no messages any more.
    EXPECT_FALSE(PostThreadMessage(id, WM_QUIT, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(ThreadQueue, QuitPostedBeforeTheLoopStartsIsNotLost)
{
    // The identifier exists before any thread runs under it, so the quit message has to wait in
    // its queue.
    const DWORD id = ReserveThreadId();
    ASSERT_TRUE(PostThreadMessage(id, WM_QUIT, 0, 0));
    bool quit = false;
    std::thread([&] {
        // Must come before GetMessage, which would otherwise wait on a queue that holds no quit
        // message.
        AdoptThreadId(id);
        MSG msg;
        quit = GetMessage(&msg, nullptr, 0, 0) == FALSE;
    }).join();
    EXPECT_TRUE(quit);
}

TEST(HiddenWindow, ProcedureRunsOnTheOwningThread)
{
    registerTestClass();
    std::promise<HWND> made;
    std::promise<DWORD> idOf;
    std::thread owner([&] {
        idOf.set_value(GetCurrentThreadId());
        made.set_value(makeWindow());
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0))
            DispatchMessage(&msg);
    });
    const HWND w = made.get_future().get();
    const DWORD ownerId = idOf.get_future().get();
    procCalls = 0;
    EXPECT_TRUE(PostMessage(w, WM_USER + 7, 1, 0));
    EXPECT_FALSE(DestroyWindow(w)); // only its own thread may destroy it
    // Posted after the window's message, so the owner dispatches that one before its loop ends;
    // after the join the recorded values are final.
    PostThreadMessage(ownerId, WM_QUIT, 0, 0);
    owner.join();
    EXPECT_EQ(procCalls.load(), 1);
    EXPECT_EQ(procThread.load(), ownerId);
}

TEST(HiddenWindow, WindowDataAndDestruction)
{
    registerTestClass();
    const HWND w = makeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetWindowLongA(w, 0), 0);
    // SetWindowLongA returns the previous value, here the initial 0, not the new one.
    EXPECT_EQ(SetWindowLongA(w, 0, 42), 0);
    EXPECT_EQ(GetWindowLongA(w, 0), 42);
    EXPECT_EQ(GetWindowLongA(w, int(sizeof(LONG_PTR))), 0); // outside the window's data
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(PostMessage(w, WM_USER + 7, 1, 0));
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, HInstance(), nullptr), nullptr);
    WNDCLASSA again{};
    again.lpfnWndProc = recordingProc;
    again.lpszClassName = "NkTestWindowClass";
    EXPECT_EQ(RegisterClassA(&again), 0);
}

TEST(HiddenWindow, MainThreadWindowIsServedByTheQtLoop)
{
    int argc = 1;
    char name[] = "messages_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    registerTestClass();
    const HWND w = makeWindow();
    procCalls = 0;
    // Joined before the event loop starts, so the message is already posted when exec begins, and
    // only the loop can deliver it.
    std::thread([w] { PostMessage(w, WM_USER + 7, 5, 0); }).join();
    QTimer::singleShot(5000, &app, &QCoreApplication::quit); // bound if nothing arrives
    QTimer poll;
    // Ends the loop soon after the procedure has run. If it never runs, the 5-second timer ends it
    // and the sum stays 0, so the test fails instead of hanging.
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (procCalls.load())
            app.quit();
    });
    poll.start(1);
    app.exec();
    EXPECT_EQ(procCalls.load(), 5);
    EXPECT_EQ(procThread.load(), GetCurrentThreadId());
    DestroyWindow(w);
}

} // namespace
