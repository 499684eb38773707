#include "ui/controls/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// How the system's window placement maps to a Qt window on a Linux desktop:
// - Normal rectangle: left and top are the frame's top-left corner (QWidget::pos(), what move()
//   takes); right and bottom add the client size (QWidget::size(), what resize() takes). Window
//   managers draw frames of different sizes, so keeping the client size makes a save and the next
//   restore agree whatever the frame. A maximised or minimised window gives its normal geometry.
// - Minimised and maximised positions: the window manager places iconified and maximised windows
//   itself, so there is none to keep; they are -1,-1, as the system reports for a window that never
//   had one, and are not applied.
// - Show command: 2 when the window is minimised or hidden (in the tray), 3 when maximised,
//   otherwise 1. Flags: WPF_RESTORETOMAXIMIZED for a minimised window that was maximised.
//   Neither is applied: only the place and size are restored. A window that is not yet visible
//   stays hidden when the placement is applied, as the system's hide command would keep it.
// - Screen size and pixels per inch: the primary screen's size and logical DPI, both in Qt's
//   device-independent pixels, the units of every position above.

namespace placement {
namespace {

QRect normalFrameRect(const QWidget* w)
{
    if (!(w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        return QRect(w->pos(), w->size());
    QRect normal = w->normalGeometry();
    if (normal.isEmpty())
        return QRect(w->pos(), w->size());
    // normalGeometry() is the client area; the stored corner is the frame's.
    normal.translate(w->pos() - w->geometry().topLeft());
    return normal;
}

} // namespace

WindowPlacement of(const QWidget* w)
{
    WindowPlacement p;
    const Qt::WindowStates state = w->windowState();
    if (!w->isVisible() || (state & Qt::WindowMinimized))
        p.showCmd = SW_SHOWMINIMIZED;
    else if (state & Qt::WindowMaximized)
        p.showCmd = SW_SHOWMAXIMIZED;
    if ((state & Qt::WindowMinimized) && (state & Qt::WindowMaximized))
        p.flags = WPF_RESTORETOMAXIMIZED;
    const QRect r = normalFrameRect(w);
    p.left = r.x();
    p.top = r.y();
    p.right = r.x() + r.width();
    p.bottom = r.y() + r.height();
    return p;
}

void apply(QWidget* w, const WindowPlacement& p)
{
    w->move(p.left, p.top);
    w->resize(p.right - p.left, p.bottom - p.top);
}

QSize screenSize()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->size() : QSize();
}

int pixelsPerInch()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? qRound(s->logicalDotsPerInch()) : 96;
}

} // namespace placement
