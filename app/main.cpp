#include "app/check_mode.h"
#include "app/screenshot.h"
#include "ui/Main.h"
#include "ui/controls/session_end.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

bool hasArgument(int argc, char** argv, const char* wanted)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    return false;
}

bool displayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = hasArgument(argc, argv, "--check");
    if (check) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1); // no window is shown, so no display is needed
    } else if (!displayAvailable()) {
        std::cerr << "netkestrel: no graphical display found (DISPLAY is not set).\n"
                     "Start it from a desktop session, or run `netkestrel --check` to test the\n"
                     "connection without a window and print the results.\n";
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Netkestrel"));
    if (check)
        return runCheck(std::cout, std::cerr);

    // Hidden in the tray, the window is not the last one open: only Exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    TfrmMain window;
    if (const auto dir = screenshotFolder(QApplication::arguments()))
        return writeScreenshots(window, *dir);
    SessionEnd sessionEnd([&window] { window.close(); });
    window.BootMeUp();
    window.show();
    return QApplication::exec();
}
