/*
 * Prepares a pass benchmark and reads its outcome: enter the lab, start Qt, fill in a window, then
 * count cells and take times. EnterLab belongs first, since it may replace the process and lose
 * what was done before. StartApplication must precede PassWindow because widgets need an
 * application object.
 */
#include "bench/testpass/lab_bench.h"

#include "tests/support/lab_env.h"
#include "ui/controls/spin_edit.h"
#include "session/pass_session.h"

#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

namespace nk_bench {

void EnterLab(char** argv)
{
    if (nk_test::InLab())
        return;
    const std::string lab = std::string(NK_SOURCE_DIR) + "/scripts/lab.sh";
    std::string self = argv[0];
    char selfPath[4096];
    // readlink adds no terminating zero, so n supplies the length; on failure argv[0] stays.
    const ssize_t n = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    if (n > 0)
        self.assign(selfPath, std::size_t(n));
    char* args[] = {const_cast<char*>(lab.c_str()), const_cast<char*>("run"), const_cast<char*>("--"),
                    const_cast<char*>(self.c_str()), nullptr};
    // Returns only on failure. The rerun program gets none of the original arguments.
    execv(lab.c_str(), args);
    std::perror("lab.sh");
    _exit(77);
}

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv)
{
    static QTemporaryDir config; // lives until the program ends
    // Must be set before the constructor, which picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    return std::make_unique<QApplication>(argc, argv);
}

std::unique_ptr<nk_test::TestWindow> PassWindow(const std::array<QString, 9>& fields, int timeoutMs)
{
    auto w = std::make_unique<nk_test::TestWindow>();
    // Indexed by row: fields[6] goes to edDNS2, and fields[0] and fields[1] are ignored.
    QLineEdit* edits[9] = {nullptr, nullptr, w->edLocalIP, w->edHostName, w->edGateway,
                           w->edDNS1, w->edDNS2, w->edDHCP, w->edTarget};
    for (int row = 2; row <= 8; ++row)
        edits[row]->setText(fields[row]);
    w->spinTimeOut->setValue(timeoutMs);
    return w;
}

int CellsIn(const nk_test::TestWindow& w, int state)
{
    // A pass with every cell in the state gives 8 * 3 = 24.
    int n = 0;
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column)
            n += w.GetPingState(CellName(row, column)) == state ? 1 : 0;
    return n;
}

double MonotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The clock's zero is arbitrary, so only differences between two calls mean anything.
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace nk_bench
