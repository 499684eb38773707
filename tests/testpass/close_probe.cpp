// A whole program for the close test: the real window, a pass against hosts that never answer
// (5 s time-outs), and a close as soon as seven of them are waiting. Prints the monotonic time
// of the close; the test measures when the process has ended. Runs only inside the lab.
//   testpass_close_probe [--linger]
// --linger holds the exit, after the static destructors have run, until the workers that were
// waiting for their time-outs have ended: what a slow exit on a busy machine does by chance.

#include "platform/threads/thread.h"
#include "session/pass_session.h"
#include "tests/support/lab_env.h"
#include "tests/support/test_window.h"
#include "ui/controls/spin_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

long long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void fillDroppedRows(nk_test::TestWindow& w)
{
    QLineEdit* edits[] = {w.edLocalIP, w.edHostName, w.edGateway, w.edDNS1, w.edDNS2, w.edDHCP, w.edTarget};
    int host = 1;
    for (QLineEdit* e : edits)
        e->setText(QStringLiteral("198.18.9.%1").arg(host++)); // the gateway drops 198.18.9.0/24
    w.factsAsTyped();
}

// Registered before anything else, so it runs after every later exit handler and destructor.
void lingerUntilWorkersEnd()
{
    const auto running = platform::RunningThreadCount();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::RunningThreadCount() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("at exit %zu workers running, %zu still running after the linger\n", running,
                platform::RunningThreadCount());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!nk_test::InLab()) {
        std::puts("skipped: runs only inside the network lab");
        return 77;
    }
    if (argc > 1 && !std::strcmp(argv[1], "--linger"))
        std::atexit(lingerUntilWorkersEnd);
    QApplication app(argc, argv);
    nk_test::TestWindow window; // without BootMeUp: no Populate at the first activation
    window.show();   // the settings store saves only what it has restored on show
    QTimer::singleShot(0, &window, [&] {
        window.spinTimeOut->setValue(5000);
        window.spinTTL->setValue(77); // must reach the hive at close
        fillDroppedRows(window);
        window.actTestExecute();
    });
    // The close comes once the seven rows after loopback have their workers out, however slowly
    // a sanitizer build on a busy machine gets there (about 1 s into the pass otherwise).
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        const auto running = std::count_if(window.session().workers().begin(), window.session().workers().end(),
                                           [](platform::DWORD id) { return platform::ThreadIsRunning(id); });
        if (running < 7)
            return;
        poll.stop();
        std::printf("closing %lld workers %d\n", monotonicMs(), int(running));
        std::fflush(stdout);
        window.close();
    });
    poll.start(20);
    return QApplication::exec();
}
