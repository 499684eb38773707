#include "app/screenshot.h"
#include "ui/Main.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Netkestrel"));
    // Hidden in the tray, the window is not the last one open: only Exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    TfrmMain window;
    if (const auto dir = screenshotFolder(QApplication::arguments()))
        return writeScreenshots(window, *dir);
    window.BootMeUp();
    window.show();
    return QApplication::exec();
}
