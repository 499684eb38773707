#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

constexpr int kWaitMs = 2000;  // one request: connecting, writing, the answer
constexpr int kClaimMs = 5000; // a start that holds the lock but listens only a moment later
constexpr int kRetryMs = 50;
constexpr qsizetype kMaxRequest = 256; // no line is read past this
constexpr qsizetype kMaxToken = 200;
constexpr int kBacklog = 50;
const QByteArray kActivate = QByteArrayLiteral("activate"); // then " TOKEN" or nothing, and '\n'
const QByteArray kShown = QByteArrayLiteral("shown\n");

// The request's activation token: empty for a plain "activate\n", nullopt for any other line.
std::optional<QByteArray> requestedToken(const QByteArray& line)
{
    if (!line.startsWith(kActivate) || !line.endsWith('\n'))
        return std::nullopt;
    const QByteArray rest = line.mid(kActivate.size()).chopped(1);
    if (rest.isEmpty())
        return QByteArray();
    if (!rest.startsWith(' '))
        return std::nullopt;
    const QByteArray token = rest.mid(1);
    if (!ActivationTokenUsable(QString::fromLatin1(token)))
        return std::nullopt;
    return token;
}

bool privateFolder(int fd)
{
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::optional<uid_t> peerUid(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

// False when the path does not fit an AF_UNIX address.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray file = path.toLocal8Bit();
    address = {};
    address.sun_family = AF_UNIX;
    if (file.isEmpty() || std::size_t(file.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, file.constData(), std::size_t(file.size()));
    return true;
}

platform::UniqueFd unixSocket()
{
    return platform::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// The first line of what came, as a line is read: up to its newline, and never past the bound.
QByteArray firstLine(const QByteArray& received)
{
    const qsizetype newline = received.indexOf('\n');
    return received.left(newline < 0 ? kMaxRequest - 1 : std::min(newline + 1, kMaxRequest - 1));
}

// Whether `fd` became ready for `events` before the deadline; a hang-up or error counts, so that
// the next call on it says what happened.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if ((errno != EAGAIN && errno != EINTR) || !waitFor(fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

// One later start's connection to the first window: answered once its request is in, dropped
// when it says anything else, hangs up, or says nothing within the wait.
class Request : public QObject {
public:
    Request(platform::UniqueFd fd, std::function<void(const QString&)> activate, QObject* parent)
        : QObject(parent), fd_(std::move(fd)), activate_(std::move(activate)), notifier_(fd_.get(), QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &Request::read);
        QTimer::singleShot(kWaitMs, this, &Request::finish);
    }

private:
    void read()
    {
        char chunk[kMaxRequest];
        const ssize_t got = ::recv(fd_.get(), chunk, std::size_t(kMaxRequest - received_.size()), 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            finish();
            return;
        }
        received_.append(chunk, got);
        if (!received_.contains('\n') && received_.size() < kMaxRequest)
            return;
        notifier_.setEnabled(false); // one request per connection, also while the window comes forward
        if (const auto token = requestedToken(firstLine(received_))) {
            activate_(QString::fromLatin1(*token));
            // Six bytes into an empty connection: queued at once, and read after we close.
            (void)!::send(fd_.get(), kShown.constData(), std::size_t(kShown.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        finish();
    }
    void finish()
    {
        notifier_.setEnabled(false);
        deleteLater();
    }

    platform::UniqueFd fd_;
    std::function<void(const QString&)> activate_;
    QByteArray received_;
    QSocketNotifier notifier_; // goes before the descriptor it watches is closed
};

} // namespace

bool ActivationTokenUsable(const QString& token)
{
    return !token.isEmpty() && token.size() <= kMaxToken
        && std::all_of(token.begin(), token.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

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
}

SingleInstance::~SingleInstance()
{
    // The name is free again for the next start, as long as we hold it.
    if (listening_.valid()) {
        listener_.reset();
        listening_.reset();
        ::unlink(path_.toLocal8Bit().constData());
    }
}

SingleInstance::Role SingleInstance::claim(const QString& activationToken)
{
    token_ = ActivationTokenUsable(activationToken) ? activationToken : QString();
    if (path_.isEmpty() || !openLock())
        return Role::Alone;
    const QDeadlineTimer deadline(kClaimMs);
    for (;;) {
        if (flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) {
            // No window holds the name, so a socket there is one that a window left behind.
            if (removeStaleSocket() && listen())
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
    sockaddr_un address{};
    const platform::UniqueFd socket = unixSocket();
    if (!socketAddress(path_, address))
        return Forward::NoneListening;
    if (!socket.valid())
        return Forward::Unanswered;
    // A full queue refuses at once (EAGAIN): busy, not gone, so tried again within the wait.
    const QDeadlineTimer connecting(kWaitMs);
    while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED)
            return Forward::NoneListening;
        if ((errno != EAGAIN && errno != EINTR) || connecting.hasExpired())
            return Forward::Unanswered;
        QThread::msleep(kRetryMs);
    }
    // Only a window of our own user may be raised, and only ours may learn that we started.
    if (peerUid(socket.get()) != geteuid())
        return Forward::Stranger;
    const QByteArray request = kActivate + (token_.isEmpty() ? QByteArray() : ' ' + token_.toLatin1()) + '\n';
    if (!sendAll(socket.get(), request, QDeadlineTimer(kWaitMs)))
        return Forward::Unanswered;
    const QDeadlineTimer deadline(kWaitMs);
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kMaxRequest && waitFor(socket.get(), POLLIN, deadline)) {
        char chunk[kMaxRequest];
        const ssize_t got = ::recv(socket.get(), chunk, std::size_t(kMaxRequest - answer.size()), 0);
        if (got > 0)
            answer.append(chunk, got);
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return firstLine(answer) == kShown ? Forward::Answered : Forward::Unanswered;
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

// Owner only: the folder is the user's alone already, and the socket is too.
bool SingleInstance::listen()
{
    sockaddr_un address{};
    platform::UniqueFd socket = unixSocket();
    if (!socketAddress(path_, address) || !socket.valid()
        || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    if (::chmod(address.sun_path, 0600) != 0 || ::listen(socket.get(), kBacklog) != 0) {
        ::unlink(address.sun_path);
        return false;
    }
    listening_ = std::move(socket);
    listener_ = std::make_unique<QSocketNotifier>(listening_.get(), QSocketNotifier::Read);
    connect(listener_.get(), &QSocketNotifier::activated, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    for (;;) {
        platform::UniqueFd peer(::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!peer.valid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors under a flood: the queue waits a moment instead of waking us at once again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                listener_->setEnabled(false);
                QTimer::singleShot(kRetryMs, listener_.get(), [listener = listener_.get()] { listener->setEnabled(true); });
            }
            return;
        }
        if (peerUid(peer.get()) != geteuid())
            continue; // closed unheard
        new Request(std::move(peer), [this](const QString& token) { emit activationRequested(token); }, this);
    }
}
