// The yardstick: the least a Qt 6 program with a window and a tray icon takes.
#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(670, 535);
    window.show();
    QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    tray.show();
    return app.exec();
}
