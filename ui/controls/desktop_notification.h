#pragma once
// Balloons as freedesktop notifications, sent over the session bus by the program itself: a
// StatusNotifierItem host has no balloons of its own, and Qt's way of sending them marks the
// tray icon as needing attention and types the urgency hint wrongly for strict daemons.

#include <QList>
#include <QObject>
#include <QString>

class DesktopNotification : public QObject {
    Q_OBJECT
public:
    // The daemon's urgency levels.
    enum class Urgency : unsigned char { Low = 0, Normal = 1, Critical = 2 };

    explicit DesktopNotification(QObject* parent = nullptr);

    // Sent without waiting for the daemon's answer; the window's thread never blocks on the bus.
    void show(const QString& summary, const QString& body, Urgency urgency, int timeoutSeconds);

signals:
    // The user clicked one of the notifications sent from here (its default action).
    void clicked();

private slots:
    void actionInvoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    void remember(uint id);

    QList<uint> ids_; // ours, newest last; only a few are kept
};
