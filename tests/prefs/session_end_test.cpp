// The end of a desktop session (SIGTERM, SIGHUP, the main loop ended by the session manager) with
// a save that fails: the failure is reported on standard error, no dialog waits for a user who is
// gone, and the program ends. Ending the session changes the process for good, so each case runs
// in a process of its own: this program again, told the case's name.

#include "tests/support/test_window.h"
#include "ui/controls/session_end.h"

#include "platform/core/service.h"
#include "platform/registry/registry.h"
#include "tests/support/memory_registry.h"
#include "tests/support/recording_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

using namespace platform;
using namespace nk_test;

namespace {

constexpr const char* kCaseVariable = "NK_SESSION_END_CASE";
constexpr int kTimedOut = 99;

struct ChildResult {
    int exitCode = -1;
    QString errors;
};

ChildResult runCase(const QString& name)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kCaseVariable), name);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SessionEndCase.Run")});
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromLocal8Bit(child.readAllStandardError() + child.readAllStandardOutput())};
}

// Runs the main loop as the program does, with a guard: kTimedOut when it did not end by itself.
int runMainLoop()
{
    QTimer::singleShot(10000, [] { QCoreApplication::exit(kTimedOut); });
    return QApplication::exec();
}

std::unique_ptr<nk_test::TestWindow> shownWindow()
{
    auto w = std::make_unique<nk_test::TestWindow>();
    // Never booted and never ticking: nothing may reach this machine's network.
    QObject::disconnect(w->timTesty, &QTimer::timeout, nullptr, nullptr);
    w->show();
    return w;
}

// The session ends by a signal or by the main loop's end; every save fails.
void endWithFailingSave(const QString& how)
{
    MemoryRegistry reg;
    reg.failOn = "FormVersion";
    RecordingDialogs dialogs;
    auto w = shownWindow();
    {
        SessionEnd end([&] { w->close(); });
        QTimer::singleShot(0, [&] {
            if (how == "SIGTERM")
                std::raise(SIGTERM);
            else if (how == "SIGHUP")
                std::raise(SIGHUP);
            else
                QCoreApplication::exit(0); // the loop ends without a close: the destruction saves
        });
        EXPECT_EQ(runMainLoop(), 0) << "the main loop did not end";
    }
    w.reset(); // the destruction saves when the close did not
    EXPECT_EQ(reg.writes, 1);
    EXPECT_TRUE(dialogs.exceptions.isEmpty()) << dialogs.exceptions.join('\n').toStdString();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(SessionEnd::ending());
}

// The user closed the window, its save failed and the real error box waits for an answer; then
// the session ends. The box must not hold the program.
void dialogOpenWhenTheSessionEnds()
{
    MemoryRegistry reg;
    reg.failOn = "FormVersion";
    auto w = shownWindow();
    SessionEnd end([&] { w->close(); });
    bool boxOpen = false;
    QTimer::singleShot(0, [&] { w->close(); });
    QTimer::singleShot(500, [&] {
        boxOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        std::raise(SIGTERM);
    });
    EXPECT_EQ(runMainLoop(), 0) << "the main loop did not end";
    EXPECT_TRUE(boxOpen) << "the user's own close showed no error box";
}

} // namespace

TEST(SessionEndCase, Run)
{
    const char* name = std::getenv(kCaseVariable);
    if (!name)
        GTEST_SKIP() << "runs only in a process started by the SessionEnd tests";
    const QString how = QString::fromLatin1(name);
    if (how == "dialog open")
        dialogOpenWhenTheSessionEnds();
    else
        endWithFailingSave(how);
}

TEST(SessionEnd, FailedSaveAtTheEndIsReportedOnStandardErrorAndTheProgramEnds)
{
    if (std::getenv(kCaseVariable))
        GTEST_SKIP() << "a case's own process";
    for (const char* how : {"SIGTERM", "SIGHUP", "main loop ended"}) {
        const ChildResult r = runCase(QString::fromLatin1(how));
        EXPECT_EQ(r.exitCode, 0) << how << ":\n" << r.errors.toStdString();
        EXPECT_TRUE(r.errors.contains("preferences not saved: Failed to set data for 'FormVersion'"))
            << how << ":\n" << r.errors.toStdString();
    }
}

TEST(SessionEnd, AnUnansweredErrorBoxDoesNotHoldTheEnd)
{
    if (std::getenv(kCaseVariable))
        GTEST_SKIP() << "a case's own process";
    const ChildResult r = runCase(QStringLiteral("dialog open"));
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
}
