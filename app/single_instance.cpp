#include "app/single_instance.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kWaitMs = 2000;
constexpr int kLockWaitMs = 5000;
constexpr qint64 kMaxRequest = 64;
const QByteArray kActivate = QByteArrayLiteral("activate\n");

std::optional<uid_t> peerUid(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

std::optional<QString> PrivateRuntimeFolder(const QString& folder, uid_t uid)
{
    if (!folder.startsWith(u'/'))
        return std::nullopt;
    struct stat st {};
    if (lstat(folder.toLocal8Bit().constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    if (st.st_uid != uid || (st.st_mode & 077) != 0)
        return std::nullopt;
    return folder;
}

QString InstanceName(uid_t uid, const QString& display)
{
    QString safe = display.left(64);
    for (QChar& c : safe)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-')
            c = u'_';
    return QStringLiteral("netkestrel-%1-%2").arg(uid).arg(safe.isEmpty() ? QStringLiteral("none") : safe);
}

SingleInstance::SingleInstance(const QString& runtimeFolder, const QString& display, QObject* parent)
    : QObject(parent)
{
    if (const auto folder = PrivateRuntimeFolder(runtimeFolder, geteuid()))
        path_ = *folder + u'/' + InstanceName(geteuid(), display);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::Role SingleInstance::claim()
{
    if (path_.isEmpty())
        return Role::Alone;
    // Two starts at the same moment: one listens, the other finds it.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return Role::Alone;
    switch (forward()) {
    case Forward::Sent:
        return Role::Forwarded;
    case Forward::Stranger:
        return Role::Alone;
    case Forward::NoneListening:
        break;
    }
    if (!removeStaleSocket() || !server_.listen(path_))
        return Role::Alone;
    return Role::First;
}

SingleInstance::Forward SingleInstance::forward() const
{
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kWaitMs))
        return Forward::NoneListening;
    // Only a window of our own user may be raised, and only ours may learn that we started.
    if (peerUid(socket.socketDescriptor()) != geteuid())
        return Forward::Stranger;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(kWaitMs))
        return Forward::NoneListening;
    socket.disconnectFromServer();
    return Forward::Sent;
}

bool SingleInstance::removeStaleSocket() const
{
    struct stat st {};
    const QByteArray file = path_.toLocal8Bit();
    if (lstat(file.constData(), &st) != 0)
        return errno == ENOENT;
    // Left behind by a window that ended without closing its server.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
        return false;
    return unlink(file.constData()) == 0;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUid(socket->socketDescriptor()) != geteuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxRequest)
                return;
            const QByteArray request = socket->readLine(kMaxRequest);
            socket->abort();
            socket->deleteLater();
            if (request == kActivate)
                emit activationRequested();
        });
        // A client that never says anything is not kept.
        QTimer::singleShot(kWaitMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}
