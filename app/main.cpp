#include "ui/Main.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Netkestrel");
    TfrmMain window;
    window.BootMeUp();
    window.show();
    return QApplication::exec();
}
