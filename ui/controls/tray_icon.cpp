#include "ui/controls/tray_icon.h"

#include "ui/controls/desktop_notification.h"
#include "ui/controls/wayland.h"

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int kToolTipChars = 127;
constexpr int kBalloonTitleChars = 63;
constexpr int kBalloonTextChars = 255;

QSystemTrayIcon::MessageIcon nativeBalloonIcon(TrayIcon::BalloonIcon icon)
{
    switch (icon) {
    case TrayIcon::BalloonIcon::Info: return QSystemTrayIcon::Information;
    case TrayIcon::BalloonIcon::Warning: return QSystemTrayIcon::Warning;
    case TrayIcon::BalloonIcon::Error: return QSystemTrayIcon::Critical;
    case TrayIcon::BalloonIcon::None: break;
    }
    return QSystemTrayIcon::NoIcon;
}

// The test Qt makes when it creates a tray icon: a StatusNotifierWatcher with a host on the
// session bus means the icon goes there (StatusNotifierItem, its menu through dbusmenu) instead
// of into an XEmbed tray.
bool statusNotifierHostRegistered()
{
    // Only the desktop platforms have Qt's D-Bus tray; offscreen (--check, tests) stays off the bus.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusInterface iface(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return iface.property("IsStatusNotifierHostRegistered").toBool();
}

} // namespace

TrayIcon::TrayIcon(QWidget* mainWindow)
    : QObject(mainWindow),
      statusNotifier_(statusNotifierHostRegistered()),
      tray_(new QSystemTrayIcon(this)),
      mainWindow_(mainWindow)
{
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, &TrayIcon::balloonHintClick);
    if (statusNotifier_) {
        notification_ = new DesktopNotification(this);
        connect(notification_, &DesktopNotification::clicked, this, &TrayIcon::balloonHintClick);
    }
    mainWindow_->installEventFilter(this);
}

TrayIcon::~TrayIcon()
{
    // The icon leaves the tray with its component.
    tray_->hide();
}

void TrayIcon::setIconList(const QList<QIcon>& icons)
{
    icons_ = icons;
    refreshIcon();
}

void TrayIcon::setIcon(const QIcon& icon)
{
    icon_ = icon;
    refreshIcon();
}

void TrayIcon::setIconIndex(int index)
{
    iconIndex_ = index;
    refreshIcon();
}

QIcon TrayIcon::currentIcon() const
{
    if (icons_.isEmpty() || iconIndex_ < 0)
        return icon_;
    return icons_.at(qMin(iconIndex_, int(icons_.size()) - 1));
}

void TrayIcon::refreshIcon()
{
    tray_->setIcon(currentIcon());
}

void TrayIcon::setHint(const QString& hint)
{
    hint_ = hint;
    refreshToolTip();
}

QString TrayIcon::toolTip() const
{
    return hint_.left(kToolTipChars);
}

void TrayIcon::refreshToolTip()
{
    // The tray draws plain text: a CR LF pair is its line break.
    QString shown = toolTip();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    tray_->setToolTip(shown);
}

void TrayIcon::setPopupMenu(QMenu* menu)
{
    menu_ = menu;
    // A StatusNotifierItem host draws the menu itself from its export; an XEmbed tray only
    // reports the click, and the menu is opened here.
    if (statusNotifier_)
        tray_->setContextMenu(menu);
}

void TrayIcon::setIconVisible(bool visible)
{
    iconVisible_ = visible;
    // With no tray running, Qt keeps the icon pending and adds it when a tray appears.
    tray_->setVisible(visible);
    static bool told = false;
    if (visible && !told && !QSystemTrayIcon::isSystemTrayAvailable()) {
        told = true;
        std::fputs("netkestrel: no system tray (XEmbed) and no StatusNotifierItem watcher found; "
                   "running without a tray icon until a tray starts\n",
                   stderr);
    }
}

bool TrayIcon::isShownInTray() const
{
    return tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::showBalloonHint(const QString& title, const QString& text, BalloonIcon icon, int timeoutSeconds)
{
    lastBalloon_ = Balloon{title.left(kBalloonTitleChars), text.left(kBalloonTextChars), icon, timeoutSeconds};
    ++balloonsShown_;
    // Qt's balloon on a StatusNotifierItem would turn the icon into its attention sign until the
    // program ends; sent as a notification, the icon stays the traffic light.
    if (notification_) {
        const auto urgency = icon == BalloonIcon::Warning || icon == BalloonIcon::Error
                                 ? DesktopNotification::Urgency::Critical
                                 : DesktopNotification::Urgency::Normal;
        notification_->show(lastBalloon_.title, lastBalloon_.text, urgency, timeoutSeconds);
        return;
    }
    tray_->showMessage(lastBalloon_.title, lastBalloon_.text, nativeBalloonIcon(icon), timeoutSeconds * 1000);
}

void TrayIcon::activated(int reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        openPopupMenu();
        break;
    case QSystemTrayIcon::Trigger:
        // A StatusNotifierItem host has no double click: its activation (a click) is the one.
        if (!statusNotifier_)
            break;
        [[fallthrough]];
    case QSystemTrayIcon::DoubleClick:
        emit dblClick();
        clickDefaultItem();
        break;
    default:
        break;
    }
}

void TrayIcon::openPopupMenu()
{
    if (!menu_)
        return;
    // The application comes to the foreground first, so that a click elsewhere closes the menu.
    if (mainWindow_->isVisible() && !mainWindow_->isMinimized())
        mainWindow_->activateWindow();
    menu_->popup(QCursor::pos());
}

void TrayIcon::clickDefaultItem()
{
    if (menu_ && menu_->defaultAction())
        menu_->defaultAction()->trigger();
}

void TrayIcon::showMainForm()
{
    // A Wayland client can neither un-minimise its window nor raise it: the compositor keeps a
    // minimised one out of sight until the user picks it from a task list, which not every
    // desktop has. A new mapping is a new top-level, which every compositor shows in front.
    if (OnWayland() && mainWindow_->isVisible() && (minimizedOnWayland_ || !mainWindow_->isActiveWindow()))
        mainWindow_->hide();
    minimizedOnWayland_ = false;
    if (mainWindow_->windowState() & Qt::WindowMinimized)
        mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void TrayIcon::minimizeApplication()
{
    // Into the tray the window simply leaves the screen: asking the window manager to iconify
    // it as well would let its late answer hide the window again after a quick Restore.
    if (minimizeToTray_)
        mainWindow_->hide();
    else
        mainWindow_->setWindowState(mainWindow_->windowState() | Qt::WindowMinimized);
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    // Whenever the window is shown (at start, back from the tray) it comes to the front and
    // takes the focus; before it is mapped, the platform defers the activation until it is.
    if (watched == mainWindow_ && event->type() == QEvent::Show && !event->spontaneous()) {
        mainWindow_->raise();
        mainWindow_->activateWindow();
    }
    if (watched == mainWindow_ && event->type() == QEvent::WindowStateChange
        && (mainWindow_->windowState() & Qt::WindowMinimized)) {
        // The Wayland platform asks the compositor to minimise, then at once reports the window
        // as not minimised, since no compositor tells: remembered for the next Restore.
        const bool wayland = OnWayland();
        if (wayland)
            minimizedOnWayland_ = true;
        // Hidden after the state change has been handled, so the window leaves the screen and
        // the taskbar together; Restore shows it again. Without a tray a Wayland window stays
        // minimised, where a task list can still offer it.
        if (minimizeToTray_ && (!wayland || isShownInTray()))
            QTimer::singleShot(0, mainWindow_, [w = mainWindow_, wayland] {
                if (wayland || (w->windowState() & Qt::WindowMinimized))
                    w->hide();
            });
    }
    return QObject::eventFilter(watched, event);
}
