#include "platform/dhcp/network_manager_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// NMActiveConnectionState
constexpr uint kActivating = 1;
constexpr uint kActivated = 2;

// The renew's wait asks for the activation's state at this pace: the call runs on the window's
// thread, which must not process events meanwhile, so no signal can be received there.
constexpr std::chrono::milliseconds kStatePoll{100};

// A private connection per operation, closed on every path.
class BusConnection {
public:
    explicit BusConnection(const std::string& address)
        : name_(QStringLiteral("nk-network-manager-%1").arg(next_++)),
          bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name_))
    {
    }
    ~BusConnection() { QDBusConnection::disconnectFromBus(name_); }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    bool connected() const { return bus_.isConnected(); }

    QDBusMessage call(const QString& destination, const QString& path, const QString& interface,
                      const QString& method, const QList<QVariant>& arguments,
                      std::chrono::milliseconds bound, bool mayAskUser = false)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(destination, path, interface, method);
        m.setArguments(arguments);
        // Lets polkit's agent of the desktop ask for a password where the rules want one.
        m.setInteractiveAuthorizationAllowed(mayAskUser);
        return bus_.call(m, QDBus::Block, static_cast<int>(bound.count()));
    }

private:
    static inline std::atomic<unsigned> next_{0};
    QString name_;
    QDBusConnection bus_;
};

enum class Wrapped { no, inVariant };

// The one value of a reply, or of the variant that a property's reply holds, when it has exactly
// the expected type: the peer's replies are input like any other.
template <class T>
std::optional<T> single(const QDBusMessage& reply, Wrapped wrapped = Wrapped::no)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    QVariant v = reply.arguments().front();
    if (wrapped == Wrapped::inVariant) {
        if (v.metaType() != QMetaType::fromType<QDBusVariant>())
            return std::nullopt;
        v = qvariant_cast<QDBusVariant>(v).variant();
    }
    if (v.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return v.value<T>();
}

std::optional<QString> objectUnder(const QDBusMessage& reply, const QString& folder,
                                   Wrapped wrapped = Wrapped::no)
{
    const auto path = single<QDBusObjectPath>(reply, wrapped);
    if (!path || !path->path().startsWith(folder))
        return std::nullopt;
    return path->path();
}

DWORD codeOfError(const QDBusMessage& reply)
{
    const QString e = reply.errorName();
    if (e == QLatin1String("org.freedesktop.NetworkManager.PermissionDenied") ||
        e == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        e == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
        return ERROR_ACCESS_DENIED;
    if (e == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        e == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return ERROR_TIMEOUT;
    if (e == QLatin1String("org.freedesktop.NetworkManager.UnknownDevice") ||
        e == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        e == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        e == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return NK_ERROR_NO_DHCP_CLIENT;
    return NK_ERROR_DHCP_CLIENT_FAILED;
}

DWORD codeOf(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage ? codeOfError(reply) : NK_ERROR_DHCP_CLIENT_FAILED;
}

// The unique name of NetworkManager's owner, when the bus daemon vouches for it.
std::optional<QString> trustedOwner(BusConnection& bus, const NetworkManagerPeer& peer,
                                    std::chrono::milliseconds bound)
{
    const QString daemon = QStringLiteral("org.freedesktop.DBus");
    const QString path = QStringLiteral("/org/freedesktop/DBus");
    const auto owner = single<QString>(bus.call(daemon, path, daemon, "GetNameOwner", {kService}, bound));
    if (!owner || !owner->startsWith(':'))
        return std::nullopt;
    const auto uid = single<uint>(bus.call(daemon, path, daemon, "GetConnectionUnixUser", {*owner}, bound));
    const auto pid = single<uint>(bus.call(daemon, path, daemon, "GetConnectionUnixProcessID", {*owner}, bound));
    if (!uid || *uid != peer.uid || !pid || peer.pid <= 0 || *pid != static_cast<uint>(peer.pid))
        return std::nullopt;
    return owner;
}

// The device object of the interface, or the code of why there is none.
struct Device {
    QString owner;
    QString path;
    DWORD error = NO_ERROR;
};

Device deviceOf(BusConnection& bus, const NetworkManagerPeer& peer, const std::string& ifname,
                std::chrono::milliseconds bound)
{
    if (!bus.connected())
        return {{}, {}, NK_ERROR_NO_DHCP_CLIENT};
    const auto owner = trustedOwner(bus, peer, bound);
    if (!owner)
        return {{}, {}, NK_ERROR_NO_DHCP_CLIENT};
    const QDBusMessage reply = bus.call(*owner, kManagerPath, kService, "GetDeviceByIpIface",
                                        {QString::fromStdString(ifname)}, bound);
    const auto path = objectUnder(reply, kManagerPath + "/Devices/");
    if (!path)
        return {{}, {}, codeOf(reply)};
    return {*owner, *path, NO_ERROR};
}

std::optional<uint> activeState(BusConnection& bus, const Device& d, const QString& active,
                                std::chrono::milliseconds bound)
{
    return single<uint>(bus.call(d.owner, active, kProperties, "Get", {kActive, QStringLiteral("State")}, bound),
                        Wrapped::inVariant);
}

// After the activation: whether the device holds a DHCPv4 lease, not only an address of IPv6 or
// of another method that let the connection come up without one.
DWORD leaseAfterActivation(BusConnection& bus, const Device& d, std::chrono::milliseconds bound)
{
    const QDBusMessage reply =
        bus.call(d.owner, d.path, kProperties, "Get", {kDevice, QStringLiteral("Dhcp4Config")}, bound);
    if (objectUnder(reply, kManagerPath + "/DHCP4Config/", Wrapped::inVariant))
        return NO_ERROR;
    return single<QDBusObjectPath>(reply, Wrapped::inVariant) ? ERROR_FILE_NOT_FOUND : codeOf(reply);
}

} // namespace

DWORD NetworkManagerDisconnect(const NetworkManagerPeer& peer, const std::string& ifname,
                               std::chrono::milliseconds callBound)
{
    BusConnection bus(peer.busAddress);
    const Device d = deviceOf(bus, peer, ifname, callBound);
    if (d.error != NO_ERROR)
        return d.error;
    const QDBusMessage reply = bus.call(d.owner, d.path, kDevice, "Disconnect", {}, callBound, true);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return NO_ERROR;
    // Nothing was active: there is no lease left to give up.
    if (reply.errorName() == QLatin1String("org.freedesktop.NetworkManager.Device.NotActive"))
        return NO_ERROR;
    return codeOf(reply);
}

DWORD NetworkManagerActivate(const NetworkManagerPeer& peer, const std::string& ifname,
                             std::chrono::milliseconds callBound, std::chrono::milliseconds exchange)
{
    BusConnection bus(peer.busAddress);
    const Device d = deviceOf(bus, peer, ifname, callBound);
    if (d.error != NO_ERROR)
        return d.error;
    // "/" as the connection: NetworkManager picks the device's best one, the one it had, and
    // activates it anew even when it is up.
    const QDBusObjectPath none(QStringLiteral("/"));
    const QDBusMessage reply =
        bus.call(d.owner, kManagerPath, kService, "ActivateConnection",
                 {QVariant::fromValue(none), QVariant::fromValue(QDBusObjectPath(d.path)), QVariant::fromValue(none)},
                 callBound, true);
    const auto active = objectUnder(reply, kManagerPath + "/ActiveConnection/");
    if (!active)
        return codeOf(reply);
    const auto deadline = std::chrono::steady_clock::now() + exchange;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A read that hangs may not stretch the wait much past its bound.
        const auto state = activeState(bus, d, *active, std::max(left, kStatePoll));
        if (state == kActivated)
            return leaseAfterActivation(bus, d, callBound);
        // Anything else, the object gone with a failed activation included, ends the wait.
        if (!state || *state > kActivating || left <= std::chrono::milliseconds(0))
            return ERROR_FILE_NOT_FOUND;
        std::this_thread::sleep_for(std::min(kStatePoll, left));
    }
}

} // namespace platform
