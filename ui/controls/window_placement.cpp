#include "ui/controls/window_placement.h"

#include "ui/controls/wayland.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

// How the system's window placement maps to a Qt window on a Linux desktop:
// - Normal rectangle: the window's own (client) area, QWidget::geometry(), which is what
//   setGeometry() takes back. An X11 window manager places a client that asks for a position
//   exactly there (Qt asks with static gravity), whatever frame it draws around it; a frame
//   corner would be known only after the window is mapped, too late for the restore, and moving
//   the client to a stored frame corner shifts the window by the frame at every restart.
//   A maximised or minimised window gives its normal geometry.
// - Wayland: a client cannot learn or choose its place on the screen, so only the size is
//   ours; the position saved is the one last restored (or designed, see rememberPosition).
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

// Where the window is meant to stand, for a platform that does not report it back.
constexpr const char* kIntendedPosition = "nkIntendedPosition";

bool windowsPlaceThemselves()
{
    return !OnWayland();
}

QRect normalRect(const QWidget* w)
{
    QRect r = w->geometry();
    if (w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        const QRect normal = w->normalGeometry();
        if (!normal.isEmpty())
            r = normal;
    }
    const QVariant intended = w->property(kIntendedPosition);
    if (!windowsPlaceThemselves() && intended.isValid())
        r.moveTopLeft(intended.toPoint());
    return r;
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
    const QRect r = normalRect(w);
    p.left = r.x();
    p.top = r.y();
    p.right = r.x() + r.width();
    p.bottom = r.y() + r.height();
    return p;
}

void apply(QWidget* w, const WindowPlacement& p)
{
    w->setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
    rememberPosition(w);
}

void rememberPosition(QWidget* w)
{
    w->setProperty(kIntendedPosition, w->geometry().topLeft());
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
