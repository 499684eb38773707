// The tray icon against a real tray host (trayer) on a virtual X server (Xvfb), and the first
// activation as a user gives it: by clicking the window.

#include "child_process.h"

#include "tests/support/test_window.h"
#include "ui/controls/tray_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

namespace {

std::string hexId(WId id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(id));
    return text;
}

// Qt's own window for the icon, once it exists.
QWidget* trayIconWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return w;
    return nullptr;
}

// The icon sits in a tray when its window has been taken in by the tray host (reparented).
bool iconEmbedded()
{
    QWidget* icon = trayIconWindow();
    if (!icon || !icon->isVisible())
        return false;
    const std::string tree = runAndRead({"xwininfo", "-children", "-id", hexId(icon->winId())});
    const auto at = tree.find("Parent window id:");
    return at != std::string::npos && tree.find("(the root window)", at) > tree.find('\n', at);
}

class Trayer {
public:
    bool start()
    {
        return process_.start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                               "96", "--heighttype", "pixel", "--height", "32", "--SetDockType", "false"});
    }
    void stop() { process_.stop(); }

private:
    ChildProcess process_;
};

void clickWindow(WId id, int button, int repeat = 1)
{
    runAndRead({"xdotool", "mousemove", "--window", hexId(id), "8", "8", "click", "--repeat",
                std::to_string(repeat), "--delay", "80", std::to_string(button)});
}

} // namespace

// The window comes forward and takes the focus as it is shown, so the first activation needs no
// click, even without a window manager.
TEST(TrayHost, WindowIsActivatedAtStartThenHidesIntoTheTray)
{
    // First in this file: the application has never been active, and only a step from inactive
    // to active is an activation.
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    Trayer trayer;
    ASSERT_TRUE(trayer.start());
    nk_test::TestWindow window;
    window.BootMeUp();
    window.show();
    // Ticked after the show, which restores the stored preferences, and before the activation,
    // which comes from the event loop.
    window.chkStartMinimised->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.booting(); }, 10000)) << "not activated at start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000)) << "not hidden into the tray";
    EXPECT_TRUE(window.CoolTrayIcon1->minimizeToTray());
    ASSERT_TRUE(QTest::qWaitFor(iconEmbedded, 15000));

    // Right button: the menu; double click: the window comes back.
    clickWindow(trayIconWindow()->winId(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.PopupMenu1->isVisible(); }, 5000));
    window.PopupMenu1->hide();
    clickWindow(trayIconWindow()->winId(), 1, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible() && !window.isMinimized(); }, 5000));
    EXPECT_FALSE(window.booting());
    trayer.stop();
}

TEST(TrayHost, IconAppearsWhenATrayStartsAndComesBackAfterARestart)
{
    nk_test::TestWindow window;
    window.BootMeUp();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_FALSE(window.CoolTrayIcon1->isShownInTray());

    Trayer trayer;
    ASSERT_TRUE(trayer.start());
    ASSERT_TRUE(QTest::qWaitFor(iconEmbedded, 15000)) << "icon not taken in by the tray";
    EXPECT_TRUE(window.CoolTrayIcon1->isShownInTray());

    window.CoolTrayIcon1->setIconIndex(2);
    window.CoolTrayIcon1->setHint("netkestrel\r\nfailed");
    trayer.stop();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    EXPECT_TRUE(window.isVisible()) << "the program runs on without a tray";

    ASSERT_TRUE(trayer.start());
    ASSERT_TRUE(QTest::qWaitFor(iconEmbedded, 15000)) << "icon not back after the tray restarted";
    QSystemTrayIcon* native = window.CoolTrayIcon1->native();
    EXPECT_EQ(native->toolTip(), "netkestrel\nfailed");
    EXPECT_EQ(native->icon().pixmap(32, 32).toImage(), window.ImageList1[2].pixmap(32, 32).toImage());
    trayer.stop();
}

namespace {

// Starts Xvfb on a free display; the display number is what it writes to the pipe. -noreset: a
// server that resets when its last client leaves drops whoever connects during the reset.
bool startDisplay(ChildProcess& server, std::string& reason)
{
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo"})
        if (!onPath(tool)) {
            reason = std::string(tool) + " is not installed";
            return false;
        }
    int fds[2];
    if (pipe(fds) != 0) {
        reason = "no pipe";
        return false;
    }
    const bool started = server.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                                       "-nolisten", "tcp", "-noreset"}, fds[1]);
    close(fds[1]);
    char number[16] = {};
    pollfd wait{fds[0], POLLIN, 0};
    const bool ready = started && poll(&wait, 1, 15000) == 1 && read(fds[0], number, sizeof number - 1) > 0;
    close(fds[0]);
    if (!ready) {
        reason = "Xvfb did not start";
        return false;
    }
    setenv("DISPLAY", (":" + std::to_string(std::atoi(number))).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing here populates or tests; a network namespace of its own (as root) makes sure.
    if (geteuid() == 0 && unshare(CLONE_NEWNET) != 0)
        std::perror("unshare");
    ChildProcess server;
    std::string reason;
    if (!startDisplay(server, reason)) {
        std::printf("skipped: %s\n", reason.c_str());
        return 77;
    }
    // A profile of its own: the window stores its preferences when it closes.
    QTemporaryDir profile;
    setenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit().constData(), 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.stop();
    return result;
}
