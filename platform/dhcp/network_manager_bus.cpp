#include "platform/dhcp/network_manager_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBusDaemon = QStringLiteral("org.freedesktop.DBus");
const QString kBusDaemonPath = QStringLiteral("/org/freedesktop/DBus");

// The polkit action behind both Device.Disconnect and ActivateConnection.
const QString kNetworkControl = QStringLiteral("org.freedesktop.NetworkManager.network-control");

// NMActiveConnectionState
constexpr uint kActivating = 1;
constexpr uint kActivated = 2;

// The activation's state is read again at this pace until it is up or the exchange's bound ends.
constexpr std::chrono::milliseconds kStatePoll{100};

// What a D-Bus error means here. The bus's own errors are known by their type; the names Qt has
// no type for, NetworkManager's among them, are in the table below and nowhere else.
enum class Fault { Refused, TimedOut, NoService, NotActive, Other };

const struct {
    const char* name;
    Fault fault;
} kErrorNames[] = {
    {"org.freedesktop.NetworkManager.PermissionDenied", Fault::Refused},
    {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", Fault::Refused},
    {"org.freedesktop.NetworkManager.UnknownDevice", Fault::NoService},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", Fault::NoService},
    {"org.freedesktop.NetworkManager.Device.NotActive", Fault::NotActive},
};

Fault faultOf(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::AccessDenied: return Fault::Refused;
    case QDBusError::NoReply:
    case QDBusError::Timeout: return Fault::TimedOut;
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected: return Fault::NoService;
    default: break;
    }
    for (const auto& known : kErrorNames)
        if (error.name() == QLatin1String(known.name))
            return known.fault;
    return Fault::Other;
}

// The code of a reply that is not the answer expected: an error by its meaning, anything else a
// failure of the client.
DWORD codeOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return NK_ERROR_DHCP_CLIENT_FAILED;
    switch (faultOf(QDBusError(reply))) {
    case Fault::Refused: return ERROR_ACCESS_DENIED;
    case Fault::TimedOut: return ERROR_TIMEOUT;
    case Fault::NoService: return NK_ERROR_NO_DHCP_CLIENT;
    case Fault::NotActive:
    case Fault::Other: break;
    }
    return NK_ERROR_DHCP_CLIENT_FAILED;
}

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

// A private connection per operation, closed with it.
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
    QDBusConnection& bus() { return bus_; }

private:
    static inline std::atomic<unsigned> next_{0};
    QString name_;
    QDBusConnection bus_;
};

// The answer of GetPermissions for one permission: "yes", "no", "auth", ... ; empty when the
// reply is not the a{ss} expected or does not name it.
QString permissionIn(const QDBusMessage& reply, const QString& permission)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return {};
    const QVariant v = reply.arguments().front();
    if (v.metaType() != QMetaType::fromType<QDBusArgument>())
        return {};
    const auto map = qvariant_cast<QDBusArgument>(v);
    if (map.currentSignature() != QLatin1String("a{ss}"))
        return {};
    QString answer;
    map.beginMap();
    while (!map.atEnd()) {
        QString key, value;
        map.beginMapEntry();
        map >> key >> value;
        map.endMapEntry();
        if (key == permission)
            answer = value;
    }
    map.endMap();
    return answer;
}

// What a check asks for instead of an action.
enum class Goal { Release, Renew, Check };

// One release, renew or check: the owner's checks, then for a check the caller's permissions, else
// the device, the action, and for a renew the wait for the activation, each step started by the
// reply to the one before.
class Operation final : public QObject {
public:
    Operation(Goal action, const NetworkManagerPeer& peer, const std::string& ifname,
              const NetworkManagerBounds& bounds, QObject* context, DhcpDone done)
        : QObject(context), action_(action), peer_(peer), ifname_(QString::fromStdString(ifname)), bounds_(bounds),
          done_(std::move(done)), bus_(peer.busAddress)
    {
        exchange_.setSingleShot(true);
        connect(&exchange_, &QTimer::timeout, this, [this] { finish(NK_ERROR_NO_DHCP_ANSWER); });
    }

    void start()
    {
        if (!bus_.connected())
            return finish(NK_ERROR_NO_DHCP_CLIENT);
        ask(kBusDaemon, kBusDaemonPath, kBusDaemon, "GetNameOwner", {kService}, &Operation::gotOwner);
    }

private:
    using Step = void (Operation::*)(const QDBusMessage&);

    void ask(const QString& destination, const QString& path, const QString& interface, const QString& method,
             const QList<QVariant>& arguments, Step next, bool mayAskUser = false,
             std::chrono::milliseconds bound = std::chrono::milliseconds(0))
    {
        QDBusMessage m = QDBusMessage::createMethodCall(destination, path, interface, method);
        m.setArguments(arguments);
        // Lets polkit's agent of the desktop ask for a password where the rules want one.
        m.setInteractiveAuthorizationAllowed(mayAskUser);
        const auto timeout = bound.count() > 0 ? bound : bounds_.call;
        auto* watcher = new QDBusPendingCallWatcher(bus_.bus().asyncCall(m, int(timeout.count())), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, next] {
            watcher->deleteLater();
            if (!finished_)
                (this->*next)(watcher->reply());
        });
    }

    // The unique name of NetworkManager's owner, believed once the bus daemon vouches for it.
    void gotOwner(const QDBusMessage& reply)
    {
        const auto owner = single<QString>(reply);
        if (!owner || !owner->startsWith(':'))
            return finish(NK_ERROR_NO_DHCP_CLIENT);
        owner_ = *owner;
        ask(kBusDaemon, kBusDaemonPath, kBusDaemon, "GetConnectionUnixUser", {owner_}, &Operation::gotUser);
    }

    void gotUser(const QDBusMessage& reply)
    {
        const auto uid = single<uint>(reply);
        if (!uid || *uid != peer_.uid)
            return finish(NK_ERROR_NO_DHCP_CLIENT);
        ask(kBusDaemon, kBusDaemonPath, kBusDaemon, "GetConnectionUnixProcessID", {owner_}, &Operation::gotProcess);
    }

    void gotProcess(const QDBusMessage& reply)
    {
        const auto pid = single<uint>(reply);
        if (!pid || peer_.pid <= 0 || *pid != static_cast<uint>(peer_.pid))
            return finish(NK_ERROR_NO_DHCP_CLIENT);
        if (action_ == Goal::Check)
            return ask(owner_, kManagerPath, kService, "GetPermissions", {}, &Operation::gotPermissions);
        ask(owner_, kManagerPath, kService, "GetDeviceByIpIface", {ifname_}, &Operation::gotDevice);
    }

    void gotDevice(const QDBusMessage& reply)
    {
        const auto path = objectUnder(reply, kManagerPath + "/Devices/");
        if (!path)
            return finish(codeOf(reply));
        device_ = *path;
        if (action_ == Goal::Release)
            return ask(owner_, device_, kDevice, "Disconnect", {}, &Operation::disconnected, true);
        // "/" as the connection: NetworkManager picks the device's best one, the one it had, and
        // activates it anew even when it is up.
        const QDBusObjectPath none(QStringLiteral("/"));
        ask(owner_, kManagerPath, kService, "ActivateConnection",
            {QVariant::fromValue(none), QVariant::fromValue(QDBusObjectPath(device_)), QVariant::fromValue(none)},
            &Operation::activating, true);
    }

    // "auth": polkit would ask the user for a password, which the action lets it do. Only a plain
    // "no" refuses; an answer that says nothing leaves it to the action.
    void gotPermissions(const QDBusMessage& reply)
    {
        finish(permissionIn(reply, kNetworkControl) == QLatin1String("no") ? ERROR_ACCESS_DENIED : NO_ERROR);
    }

    void disconnected(const QDBusMessage& reply)
    {
        // Nothing was active: there is no lease left to give up.
        const bool done = reply.type() == QDBusMessage::ReplyMessage ||
            (reply.type() == QDBusMessage::ErrorMessage && faultOf(QDBusError(reply)) == Fault::NotActive);
        finish(done ? NO_ERROR : codeOf(reply));
    }

    void activating(const QDBusMessage& reply)
    {
        const auto active = objectUnder(reply, kManagerPath + "/ActiveConnection/");
        if (!active)
            return finish(codeOf(reply));
        active_ = *active;
        exchange_.start(bounds_.exchange);
        readState();
    }

    void readState()
    {
        // A read that hangs may not stretch the wait much past its bound.
        const auto left = std::chrono::milliseconds(std::max(exchange_.remainingTime(), 0));
        ask(owner_, active_, kProperties, "Get", {kActive, QStringLiteral("State")}, &Operation::gotState, false,
            std::max(left, kStatePoll));
    }

    void gotState(const QDBusMessage& reply)
    {
        const auto state = single<uint>(reply, Wrapped::inVariant);
        if (state == kActivated) {
            exchange_.stop();
            return ask(owner_, device_, kProperties, "Get", {kDevice, QStringLiteral("Dhcp4Config")},
                       &Operation::gotLease);
        }
        // Anything else, the object gone with a failed activation included, ends the wait.
        if (!state || *state > kActivating)
            return finish(NK_ERROR_NO_DHCP_ANSWER);
        QTimer::singleShot(kStatePoll, this, [this] {
            if (!finished_)
                readState();
        });
    }

    // After the activation: whether the device holds a DHCPv4 lease, not only an address of IPv6
    // or of another method that let the connection come up without one.
    void gotLease(const QDBusMessage& reply)
    {
        if (objectUnder(reply, kManagerPath + "/DHCP4Config/", Wrapped::inVariant))
            return finish(NO_ERROR);
        finish(single<QDBusObjectPath>(reply, Wrapped::inVariant) ? NK_ERROR_NO_DHCP_ANSWER : codeOf(reply));
    }

    // `done` may end the context, and this with it: nothing of this is touched after it.
    void finish(DWORD code)
    {
        if (finished_)
            return;
        finished_ = true;
        exchange_.stop();
        DhcpDone done = std::move(done_);
        deleteLater();
        done(code);
    }

    const Goal action_;
    const NetworkManagerPeer peer_;
    const QString ifname_;
    const NetworkManagerBounds bounds_;
    DhcpDone done_;
    BusConnection bus_;
    QTimer exchange_;
    QString owner_, device_, active_;
    bool finished_ = false;
};

} // namespace

void StartNetworkManagerAction(DhcpAction action, const NetworkManagerPeer& peer, const std::string& ifname,
                               const NetworkManagerBounds& bounds, QObject* context, DhcpDone done)
{
    const Goal goal = action == DhcpAction::Release ? Goal::Release : Goal::Renew;
    (new Operation(goal, peer, ifname, bounds, context, std::move(done)))->start();
}

void StartNetworkManagerCheck(const NetworkManagerPeer& peer, const NetworkManagerBounds& bounds, QObject* context,
                              DhcpDone done)
{
    (new Operation(Goal::Check, peer, std::string(), bounds, context, std::move(done)))->start();
}

NetworkManagerConnectivityState AskNetworkManagerConnectivity(const NetworkManagerPeer& peer,
                                                              std::chrono::milliseconds bound)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + bound;
    BusConnection connection(peer.busAddress);
    NetworkManagerConnectivityState found;
    if (!connection.connected())
        return found;
    const auto call = [&](const QString& destination, const QString& path, const QString& interface,
                          const QString& method, const QList<QVariant>& arguments) {
        QDBusMessage m = QDBusMessage::createMethodCall(destination, path, interface, method);
        m.setArguments(arguments);
        m.setInteractiveAuthorizationAllowed(false);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return QDBusMessage();
        return connection.bus().call(m, QDBus::Block, int(left.count()));
    };
    const auto owner = single<QString>(call(kBusDaemon, kBusDaemonPath, kBusDaemon, "GetNameOwner", {kService}));
    if (!owner || !owner->startsWith(':'))
        return found;
    const auto uid = single<uint>(call(kBusDaemon, kBusDaemonPath, kBusDaemon, "GetConnectionUnixUser", {*owner}));
    const auto pid =
        single<uint>(call(kBusDaemon, kBusDaemonPath, kBusDaemon, "GetConnectionUnixProcessID", {*owner}));
    if (!uid || *uid != peer.uid || !pid || peer.pid <= 0 || *pid != static_cast<uint>(peer.pid))
        return found;
    // A check that may not run again (polkit, an older version) still leaves the last state.
    auto state = single<uint>(call(*owner, kManagerPath, kService, "CheckConnectivity", {}));
    if (!state)
        state = single<uint>(call(*owner, kManagerPath, kProperties, "Get", {kService, QStringLiteral("Connectivity")}),
                             Wrapped::inVariant);
    if (!state || *state > 4)
        return found;
    found.asked = true;
    found.state = *state;
    if (const auto available = single<bool>(
            call(*owner, kManagerPath, kProperties, "Get", {kService, QStringLiteral("ConnectivityCheckAvailable")}),
            Wrapped::inVariant))
        found.checkAvailable = *available;
    if (const auto enabled = single<bool>(
            call(*owner, kManagerPath, kProperties, "Get", {kService, QStringLiteral("ConnectivityCheckEnabled")}),
            Wrapped::inVariant))
        found.checkEnabled = *enabled;
    if (const auto uri = single<QString>(
            call(*owner, kManagerPath, kProperties, "Get", {kService, QStringLiteral("ConnectivityCheckUri")}),
            Wrapped::inVariant))
        found.checkUri = uri->left(2048).toStdString();
    return found;
}

DWORD RunNetworkManagerAction(DhcpAction action, const NetworkManagerPeer& peer, const std::string& ifname,
                              const NetworkManagerBounds& bounds)
{
    QEventLoop loop;
    std::optional<DWORD> result;
    StartNetworkManagerAction(action, peer, ifname, bounds, &loop, [&](DWORD r) {
        result = r;
        loop.quit();
    });
    if (!result)
        loop.exec();
    return result.value_or(NK_ERROR_DHCP_CLIENT_FAILED);
}

} // namespace platform
