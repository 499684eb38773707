#include "app/check_mode.h"
#include "app/command_line.h"
#include "app/history_commands.h"
#include "app/screenshot.h"
#include "app/secure_start.h"
#include "app/single_instance.h"
#include "app/usage.h"
#include "history/history_store.h"
#include "ui/Main.h"
#include "platform/core/raw_capability.h"
#include "platform/core/raw_sockets.h"
#include "platform/core/trusted_path.h"
#include "ui/controls/session_end.h"
#include "ui/controls/wayland.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool displayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// The display the application shows on, which scopes the single window.
QString displayName()
{
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return QStringLiteral("wayland-") + qEnvironmentVariable("WAYLAND_DISPLAY");
    return QStringLiteral("x11-") + qEnvironmentVariable("DISPLAY");
}

// With raised privileges, only the system's Qt plugins and our own options; the argument
// vector must outlive the application object, which keeps it. Qt also loads plugins from the
// program's own folder, so a program that is not where root put it (a hard link in a user's
// folder) gives the capability up.
void secureStart(int& argc, char**& argv, std::vector<std::string>& kept,
                 std::vector<char*>& pointers)
{
    if (!platform::RootOnlyFile("/proc/self/exe"))
        platform::DropRawCapability();
    ApplySecureEnvironment();
    kept = SecureArguments(std::vector<std::string>(argv, argv + argc));
    for (std::string& argument : kept)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = int(kept.size());
    argv = pointers.data();
    QCoreApplication::setLibraryPaths({QStringLiteral(NK_QT_PLUGIN_DIR)});
}

// Minimises the window once the compositor has mapped it: a Wayland window that is minimised
// before it is first shown is never mapped at all, so that nothing could bring it up.
class MinimiseOnceMapped : public QObject {
public:
    explicit MinimiseOnceMapped(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Paint) {
            window_->removeEventFilter(this);
            QTimer::singleShot(0, window_, [w = window_] { w->setWindowState(w->windowState() | Qt::WindowMinimized); });
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
};

// The window's first show. In the tray (--minimised) the stored settings are read as at a show,
// without the window reaching the screen; where no tray runs, the window starts minimised instead,
// so that the user can still reach it. Either way the start's own steps (Populate at start, timed
// testing) run at once, as they would when the window first becomes active.
void showAtStart(TfrmMain& window, bool minimised)
{
    if (!minimised) {
        window.show();
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        window.setAttribute(Qt::WA_DontShowOnScreen, true);
        window.show();
        window.hide();
        window.setAttribute(Qt::WA_DontShowOnScreen, false);
    } else if (OnWayland()) {
        new MinimiseOnceMapped(&window);
        window.show();
    } else {
        window.showMinimized();
    }
    QTimer::singleShot(0, &window, [&window] { window.AppEvents1Activate(); });
}

} // namespace

int main(int argc, char** argv)
{
    // Before any other thread exists, since each thread copies its creator's capabilities.
    platform::LowerRawCapability();
    // As given: a raised start drops what Qt must not see, and a wrong option is refused all the same.
    const std::vector<std::string> given(argv + 1, argv + argc);
    std::vector<std::string> secureArguments;
    std::vector<char*> secureArgv;
    if (platform::StartedWithRaisedPrivileges())
        secureStart(argc, argv, secureArguments, secureArgv);
    platform::OpenRawSocketsThenDropCapability();
    // Before any window or traffic: a wrong command line does nothing but say so.
    const CheckedCommandLine checked = CheckCommandLine(given, history::NowMs());
    if (!checked.line) {
        PrintCommandLineError(std::cerr, checked.error);
        return 2;
    }
    const CommandLine& line = *checked.line;
    if (line.command == Command::Help) {
        PrintUsage(std::cout);
        return 0;
    }
    if (line.command == Command::Version) {
        PrintVersion(std::cout);
        return 0;
    }
    if (line.command == Command::History || line.command == Command::Outages) // no window, no traffic
        return RunHistoryCommand(line, std::cout, std::cerr);
    if (line.command == Command::Check) { // no window: Qt Core's event loop is all a pass needs
        QCoreApplication app(argc, argv);
        return runCheck(line, std::cout, std::cerr);
    }
    if (!displayAvailable()) {
        std::cerr << "netkestrel: no graphical display found (DISPLAY is not set).\n"
                     "Start it from a desktop session, or run `netkestrel --check` to test the\n"
                     "connection without a window and print the results.\n";
        return 2;
    }

    QApplication app(argc, argv);
    // No application display name: X11 and Wayland append it to every window title.

    // Hidden in the tray, the window is not the last one open: only Exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    const bool screenshots = line.command == Command::Screenshot;
    // Pictures are written beside a running window; a window of its own comes only once.
    SingleInstance instance(qEnvironmentVariable("XDG_RUNTIME_DIR"), displayName());
    switch (screenshots ? SingleInstance::Role::Alone : instance.claim(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"))) {
    case SingleInstance::Role::Forwarded:
        return 0;
    case SingleInstance::Role::Unanswered:
        std::cerr << "netkestrel: a window is already open on this display but does not answer; no second one\n";
        return 1;
    case SingleInstance::Role::First:
    case SingleInstance::Role::Alone:
        break;
    }
    TfrmMain window;
    if (screenshots)
        return writeScreenshots(window, QString::fromLocal8Bit(line.screenshotFolder));
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window](const QString& token) {
        // The later start's token, where the Wayland platform takes one at the window's activation.
        if (!token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
        window.actRestoreExecute();
    });
    SessionEnd sessionEnd([&window] { window.close(); });
    window.KeepHistory(history::DefaultHistoryPath());
    window.BootMeUp();
    showAtStart(window, line.minimised);
    return QApplication::exec();
}
