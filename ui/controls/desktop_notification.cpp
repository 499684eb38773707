#include "ui/controls/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
// The installed icon's name (the desktop file's Icon= and the hicolor theme's file).
const QString kIconName = QStringLiteral("netkestrel");
// Older ids than these no longer matter: their notifications have long expired.
constexpr int kIdsKept = 16;

} // namespace

DesktopNotification::DesktopNotification(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(closed(uint, uint)));
}

void DesktopNotification::show(const QString& summary, const QString& body, Urgency urgency, int timeoutSeconds)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The urgency is a byte on the wire; a daemon given any other type takes the default level.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(urgency)));
    hints.insert(QStringLiteral("desktop-entry"), kIconName);
    call << QGuiApplication::applicationDisplayName() << uint(0) << kIconName << summary << body
         << QStringList{kDefaultAction, QString()} << hints << timeoutSeconds * 1000;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            remember(reply.value());
        w->deleteLater();
    });
}

void DesktopNotification::remember(uint id)
{
    ids_.append(id);
    if (ids_.size() > kIdsKept)
        ids_.removeFirst();
}

void DesktopNotification::actionInvoked(uint id, const QString& action)
{
    // Every program's notifications are announced to all; only ours are answered.
    if (action == kDefaultAction && ids_.contains(id))
        emit clicked();
}

void DesktopNotification::closed(uint id, uint)
{
    ids_.removeAll(id);
}
