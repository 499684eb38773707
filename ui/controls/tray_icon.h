#pragma once
// The tray icon component: image IconIndex of an image list, a tool-tip (Hint, cut to 127
// characters), a right-button popup menu, double-click and balloon-click events, balloons,
// minimise into the tray, and re-adding itself when a system tray appears. Where a
// StatusNotifierWatcher runs, Qt shows it as a StatusNotifierItem and balloons go out as desktop
// notifications sent from here.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class DesktopNotification;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class BalloonIcon { None, Info, Warning, Error };
    struct Balloon {
        QString title;
        QString text;
        BalloonIcon icon = BalloonIcon::None;
        int timeoutSeconds = 0;
    };

    explicit TrayIcon(QWidget* mainWindow);
    ~TrayIcon() override;

    void setIconList(const QList<QIcon>& icons);
    void setIcon(const QIcon& icon);
    void setIconIndex(int index);
    int iconIndex() const { return iconIndex_; }
    QIcon currentIcon() const;

    void setHint(const QString& hint);
    QString hint() const { return hint_; }
    QString toolTip() const; // what the tray shows: Hint cut to 127 characters

    void setPopupMenu(QMenu* menu);
    QMenu* popupMenu() const { return menu_; }

    void setMinimizeToTray(bool on) { minimizeToTray_ = on; }
    bool minimizeToTray() const { return minimizeToTray_; }

    void setIconVisible(bool visible);
    bool iconVisible() const { return iconVisible_; }
    bool isShownInTray() const; // added to a running system tray right now

    // Title cut to 63 characters, text to 255.
    void showBalloonHint(const QString& title, const QString& text, BalloonIcon icon, int timeoutSeconds);
    const Balloon& lastBalloon() const { return lastBalloon_; }
    int balloonsShown() const { return balloonsShown_; }

    // Restore: un-minimise the application, show the main window, bring it to the front.
    void showMainForm();
    // Minimise the application; with MinimizeToTray the window leaves the screen and the taskbar.
    void minimizeApplication();

    // The native icon, for a look at what the tray is given.
    QSystemTrayIcon* native() const { return tray_; }
    // The icon is a StatusNotifierItem on the session bus rather than an XEmbed tray icon.
    bool viaStatusNotifier() const { return statusNotifier_; }

signals:
    void dblClick();
    void balloonHintClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshIcon();
    void refreshToolTip();
    void activated(int reason);
    void openPopupMenu();
    void clickDefaultItem();

    bool statusNotifier_;
    QSystemTrayIcon* tray_;
    DesktopNotification* notification_ = nullptr; // balloons of a StatusNotifierItem
    QWidget* mainWindow_;
    QMenu* menu_ = nullptr;
    QList<QIcon> icons_;
    QIcon icon_;
    int iconIndex_ = 0;
    QString hint_;
    bool minimizeToTray_ = false;
    bool minimizedOnWayland_ = false; // asked of the compositor, which never says it is undone
    bool iconVisible_ = true;
    Balloon lastBalloon_;
    int balloonsShown_ = 0;
};
