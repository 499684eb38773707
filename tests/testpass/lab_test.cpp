#include "tests/threads/qt_test_app.h"

#include "tests/support/lab_env.h"
#include "tests/testpass/pass_fixture.h"
#include "ui/controls/spin_edit.h"
#include "ui/controls/tray_icon.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

using namespace nk_test;

namespace {

class LabPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!InLab())
            GTEST_SKIP() << "runs only inside the network lab (scripts/lab.sh run)";
    }
};

long long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void expectReplied(const nk_test::TestWindow& w, int row)
{
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(CellState(w, row, c), psReplied) << "row " << row << ": " << CellHint(w, row, c).toStdString();
        EXPECT_TRUE(CellHint(w, row, c).startsWith("Replied in ")) << CellHint(w, row, c).toStdString();
        EXPECT_EQ(CellColour(w, row, c), QColor(0, 128, 0));
    }
}

void expectFailed(const nk_test::TestWindow& w, int row, const QString& hint)
{
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(CellState(w, row, c), psFailed) << "row " << row;
        EXPECT_EQ(CellHint(w, row, c), hint) << "row " << row;
        EXPECT_EQ(CellColour(w, row, c), QColor(255, 0, 0));
    }
}

// The probe ends with Qt's D-Bus thread still tearing down, and the leak check at exit can catch
// that thread's objects. Qt is built without frame pointers, so the quick unwinder stops at its
// first frame and the suppression for that library could not match: unwind those stacks fully.
void startProbe(QProcess& probe, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QString::fromLocal8Bit(qgetenv("NK_BUILD_DIR")) + "/tests/testpass_close_probe", args);
}

} // namespace

// Rows that reply, time out, cannot be resolved and do not apply, in one automatic pass.
TEST_F(LabPass, EveryKindOfRowEndsWithItsColourHintAndTheTray)
{
    TempConfigHome home;
    const QString dropped = LabText("NK_LAB_DROPPED");
    auto w = MakeWindow({"", "", LabText("NK_LAB_PC_ADDR"), "nowhere.lab", LabText("NK_LAB_GATEWAY"),
                         LabText("NK_LAB_DNS1"), dropped, LabText("NK_LAB_GATEWAY"), "gw.lab"});
    w->spinTimeOut->setValue(1000);
    w->spinWarnSensitivity->setValue(3);
    w->timTestyTimer();

    for (int row : {1, 2, 4, 5, 8})
        expectReplied(*w, row);
    expectFailed(*w, 3, "Could Not Resolve");
    expectFailed(*w, 6, "Cannot Ping Host");
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(CellHint(*w, 7, c), "NA") << "the DHCP row repeats the gateway";
    const QString hosts = "The following hosts have failed\r\nnowhere.lab\r\n" + dropped;
    EXPECT_EQ(w->CoolTrayIcon1->iconIndex(), 2);
    EXPECT_EQ(w->CoolTrayIcon1->hint(), hosts);
    EXPECT_EQ(w->CoolTrayIcon1->toolTip(), hosts);
    EXPECT_EQ(w->CoolTrayIcon1->lastBalloon().text, hosts);
}

// Closing during a pass whose workers wait on 5 s time-outs ends the whole program long
// before any time-out, cleanly, with the preferences saved.
TEST_F(LabPass, CloseDuringAPassEndsTheProgramWithoutWaitingForWorkers)
{
    TempConfigHome home;
    QProcess probe;
    startProbe(probe, {});
    ASSERT_TRUE(probe.waitForStarted(5000));
    ASSERT_TRUE(probe.waitForFinished(20000)) << "the program did not end";
    const long long ended = monotonicMs();
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();
    const QStringList words = out.split(' ');
    ASSERT_GE(words.size(), 4) << out.toStdString();
    // The seven rows after loopback wait on their time-outs; on a busy machine a loopback worker
    // may still be on its way to its hand-off.
    const int running = words[3].trimmed().toInt();
    EXPECT_TRUE(running == 7 || running == 8) << running << " workers running at the close";
    const long long closing = words[1].toLongLong();
    std::printf("close to end of program: %lld ms\n", ended - closing);
    // Half a time-out: far above any clean exit, far below waiting for a worker.
    EXPECT_LT(ended - closing, 2500) << "the program waited for its workers";
    QFile hive(home.path() + "/netkestrel-registry.reg");
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly)) << "preferences not saved";
    const QString saved = QString::fromUtf8(hive.readAll());
    EXPECT_TRUE(saved.contains("spinTTL_Value") && saved.contains("\"77\"")) << saved.toStdString();
}

// Workers still waiting for their replies when the program exits end while the exit frees its
// statics, its window and the application; they must touch none of it (under AddressSanitizer a
// use after free ends the program with an error). The probe holds its exit until they are over.
TEST_F(LabPass, WorkersEndingAfterTheExitTouchNothingItFreed)
{
    TempConfigHome home;
    QProcess probe;
    startProbe(probe, {"--linger"});
    ASSERT_TRUE(probe.waitForStarted(5000));
    ASSERT_TRUE(probe.waitForFinished(30000)) << "the program did not end";
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression("at exit (\\d+) workers running, (\\d+) still running after the linger").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 7) << "the workers waiting on their time-outs were not running at the exit";
    EXPECT_EQ(m.captured(2).toInt(), 0);
}
