#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kWaitMs = 2000;  // one request: connecting, writing, the answer
constexpr int kClaimMs = 5000; // a start that holds the lock but listens only a moment later
constexpr int kRetryMs = 50;
constexpr qint64 kMaxRequest = 64;
const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");

bool privateFolder(int fd)
{
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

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
    if (path_.isEmpty() || !openLock())
        return Role::Alone;
    const QDeadlineTimer deadline(kClaimMs);
    for (;;) {
        if (flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) {
            // No window holds the name, so a socket there is one that a window left behind.
            if (removeStaleSocket() && server_.listen(path_))
                return Role::First;
            lock_.reset();
            return Role::Alone;
        }
        if (errno != EWOULDBLOCK) {
            lock_.reset();
            return Role::Alone;
        }
        const Forward said = forward();
        if (said != Forward::NoneListening || deadline.hasExpired()) {
            lock_.reset();
            return said == Forward::Answered ? Role::Forwarded
                 : said == Forward::Stranger ? Role::Alone
                                             : Role::Unanswered;
        }
        QThread::msleep(kRetryMs); // the holder has taken the lock and is about to listen
    }
}

// The lock file beside the socket: a regular file of ours alone, reached without a link.
bool SingleInstance::openLock()
{
    const qsizetype slash = path_.lastIndexOf(u'/');
    const platform::UniqueFd folder(
        open(path_.left(slash).toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!privateFolder(folder.get()))
        return false;
    const QByteArray name = (path_.mid(slash + 1) + QStringLiteral(".lock")).toLocal8Bit();
    platform::UniqueFd fd(
        openat(folder.get(), name.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1)
        return false;
    lock_ = std::move(fd);
    return true;
}

// Only an answer shows that the window came forward: a stopped one's socket still takes the request.
SingleInstance::Forward SingleInstance::forward() const
{
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kWaitMs)) {
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                 ? Forward::NoneListening
                 : Forward::Unanswered; // a full queue or a time-out: busy, not gone
    }
    // Only a window of our own user may be raised, and only ours may learn that we started.
    if (peerUid(socket.socketDescriptor()) != geteuid())
        return Forward::Stranger;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(kWaitMs))
        return Forward::Unanswered;
    const QDeadlineTimer deadline(kWaitMs);
    while (!socket.canReadLine() && socket.bytesAvailable() < kMaxRequest && !deadline.hasExpired())
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    return socket.readLine(kMaxRequest) == kShown ? Forward::Answered : Forward::Unanswered;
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
            if (request != kActivate) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            emit activationRequested();
            socket->write(kShown);
            socket->disconnectFromServer(); // once the answer is written
        });
        // A client that never says anything is not kept.
        QTimer::singleShot(kWaitMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}
