// The soak run: the real main window, inside the lab's PC namespace, runs test passes back to
// back (the pass called directly, not through the timer) and watches resident memory, open
// descriptors and threads for growth. Run by scripts/soak.sh.
//   soak_driver [--passes N] [--timeout-ms T] [--warmup W] [--max-seconds S]
// Exit 0: every grid full and nothing grows; 1: a failure; 77: not inside the lab.

#include "tests/soak/process_sample.h"
#include "session/pass_session.h"
#include "tests/support/lab_env.h"
#include "tests/testpass/pass_fixture.h"
#include "ui/controls/spin_edit.h"

#include "platform/threads/thread.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace nk_test;

namespace {

struct Options {
    int passes = 1000;
    int timeoutMs = 200;
    int warmup = -1;
    int maxSeconds = 1200;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--passes"))
            o.passes = value;
        else if (!std::strcmp(argv[i], "--timeout-ms"))
            o.timeoutMs = value;
        else if (!std::strcmp(argv[i], "--warmup"))
            o.warmup = value;
        else if (!std::strcmp(argv[i], "--max-seconds"))
            o.maxSeconds = value;
        else
            return false;
    }
    if (argc % 2 == 0 || o.passes < 10 || o.timeoutMs < 1 || o.maxSeconds < 1)
        return false;
    if (o.warmup < 0)
        o.warmup = std::max(5, o.passes / 10);
    return o.warmup < o.passes;
}

// The target row takes each kind in turn; the loopback row replies in every pass.
struct TargetKind {
    QString target;
    int state;
};

std::vector<TargetKind> targetKinds(const QString& gateway)
{
    return {{gateway, psReplied},
            {LabText("NK_LAB_SILENT"), psFailed},
            {QStringLiteral("gw.lab"), psReplied},
            {QStringLiteral("nowhere.lab"), psFailed},
            {LabText("NK_LAB_UNREACHABLE"), psFailed}};
}

// Populate from the lab's configuration (exercising the snapshot every pass), then keep one
// target row so a pass stays short.
bool fillFields(nk_test::TestWindow& w, const QString& target)
{
    w.RefreshInfo();
    const bool populated = w.edGateway->text() == LabText("NK_LAB_GATEWAY");
    for (QLineEdit* e : {w.edLocalIP, w.edHostName, w.edGateway, w.edDNS1, w.edDNS2, w.edDHCP})
        e->clear();
    w.edTarget->setText(target);
    w.factsAsTyped();
    return populated;
}

// Every cell final, and the two applicable rows with the state their target gives.
std::string gridFault(const nk_test::TestWindow& w, int targetState)
{
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 3; ++column) {
            const int state = CellState(w, row, column);
            const int expected = row == 1 ? psReplied : row == 8 ? targetState : psNotApplicable;
            if (state <= psPinging)
                return "cell " + std::to_string(row) + std::to_string(column) + " still pending";
            if (state != expected)
                return "cell " + std::to_string(row) + std::to_string(column) + " ended in state " +
                       std::to_string(state) + " (" + CellHint(w, row, column).toStdString() + ")";
        }
    return {};
}

// Free-on-terminate workers may still be ending after their hand-off; wait for them (bounded).
void settle(nk_test::TestWindow& w)
{
    for (int i = 0; i < 100 && platform::RunningThreadCount() > 0; ++i)
        w.Delay(20);
}

bool report(const char* what, const std::vector<double>& series, double allowance, const char* unit)
{
    const nk_soak::GrowthVerdict v = nk_soak::Growth(series, allowance);
    std::printf("soak: %-16s first tenth %.1f %s, last tenth %.1f %s (allowance %.0f): %s\n", what, v.firstMean,
                unit, v.lastMean, unit, allowance, v.grows ? "GROWS" : "flat");
    return !v.grows;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!parse(argc, argv, opt)) {
        std::fprintf(stderr, "usage: soak_driver [--passes N>=10] [--timeout-ms T] [--warmup W<N] [--max-seconds S]\n");
        return 2;
    }
    if (!InLab()) {
        std::printf("skipped: runs only inside the network lab (scripts/lab.sh run)\n");
        return 77;
    }
    QApplication app(argc, argv);
    TempConfigHome home;
    auto w = MakeWindow({});
    w->timTesty->stop();
    w->chkTimedTesting->setChecked(false);
    w->chkRestoreOnWarn->setChecked(false);
    w->spinTimeOut->setValue(opt.timeoutMs);

    w->RefreshInfo();
    const std::vector<TargetKind> kinds = targetKinds(w->edGateway->text());
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(opt.maxSeconds);
    std::vector<double> rss, fds, threads;
    int done = 0, faults = 0, unpopulated = 0;
    for (; done < opt.passes && std::chrono::steady_clock::now() < deadline; ++done) {
        const TargetKind& kind = kinds[static_cast<std::size_t>(done) % kinds.size()];
        unpopulated += fillFields(*w, kind.target) ? 0 : 1;
        w->actTestExecute();
        if (const std::string fault = gridFault(*w, kind.state); !fault.empty()) {
            if (++faults <= 10)
                std::printf("soak: pass %d (%s): %s\n", done + 1, kind.target.toStdString().c_str(), fault.c_str());
        }
        settle(*w);
        if (done >= opt.warmup) {
            const nk_soak::ProcessSample s = nk_soak::SampleSelf();
            rss.push_back(static_cast<double>(s.rssKb));
            fds.push_back(static_cast<double>(s.descriptors));
            threads.push_back(static_cast<double>(s.threads));
        }
        if ((done + 1) % 100 == 0) {
            const nk_soak::ProcessSample s = nk_soak::SampleSelf();
            std::printf("soak: %d passes, rss %ld kB, fds %ld, threads %ld\n", done + 1, s.rssKb, s.descriptors,
                        s.threads);
            std::fflush(stdout);
        }
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    std::printf("soak: %d of %d passes in %lld s (time-out %d ms, warm-up %d passes)\n", done, opt.passes,
                static_cast<long long>(seconds.count()), opt.timeoutMs, opt.warmup);
    std::printf("soak: full grid with the expected results: %d of %d passes; Populate failed in %d\n",
                done - faults, done, unpopulated);
    std::printf("soak: worker ids kept by the window after the last pass: %zu\n", w->session().workers().size());
    bool ok = done == opt.passes && faults == 0 && unpopulated == 0;
    ok = report("resident memory", rss, 2048, "kB") && ok;
    ok = report("open descriptors", fds, 1, "") && ok;
    ok = report("threads", threads, 1, "") && ok;
    std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
    w.reset();
    return ok ? 0 : 1;
}
