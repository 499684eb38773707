// The yardstick: the least a Qt 6 program with a window and a tray icon takes. Built a second
// time with NK_WITH_TEXT, it also draws one line of text: fonts, shaping and glyphs are a cost
// that any window with words pays and the bare one does not.
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(670, 535);
#ifdef NK_WITH_TEXT
    QLabel line(QStringLiteral("Host Name"), &window);
    line.move(10, 10);
#endif
    window.show();
    QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    tray.show();
    return app.exec();
}
