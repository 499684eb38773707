#include "app/single_instance.h"

#include "tests/registry/temp_dir.h"
#include "tests/threads/qt_test_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>

namespace {

using Role = SingleInstance::Role;

QString qpath(const std::string& s) { return QString::fromStdString(s); }

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return lstat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode : 0;
}

// A bound AF_UNIX socket at `path`; listening or not.
int boundSocket(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A later start from a thread of its own, while this thread serves a first one living here; its
// claim bounds every wait, so the loop ends.
Role laterStart(const QString& folder, const QString& display = "x11-:5")
{
    auto role = std::async(std::launch::async, [folder, display] { return SingleInstance(folder, display).claim(); });
    while (role.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return role.get();
}

// A later start on the first one's display ends, and the first is asked to come forward once.
void expectSecondStartRaises(SingleInstance& first, const QString& folder)
{
    QSignalSpy raised(&first, &SingleInstance::activationRequested);
    EXPECT_EQ(laterStart(folder), Role::Forwarded);
    EXPECT_EQ(raised.count(), 1);
}

TEST(SingleInstance, ASecondStartRaisesTheFirstAndEnds)
{
    TempDir runtime;
    SingleInstance first(qpath(runtime.path()), "x11-:5");
    ASSERT_EQ(first.claim(), Role::First);
    expectSecondStartRaises(first, qpath(runtime.path()));
    EXPECT_TRUE(S_ISSOCK(modeOf(first.socketPath())));
    EXPECT_EQ(modeOf(first.socketPath()) & 077, 0u) << "only the user may connect";
}

TEST(SingleInstance, EachDisplayHasItsOwnWindow)
{
    TempDir runtime;
    SingleInstance first(qpath(runtime.path()), "x11-:5");
    ASSERT_EQ(first.claim(), Role::First);
    SingleInstance other(qpath(runtime.path()), "x11-:6");
    EXPECT_EQ(other.claim(), Role::First);
}

TEST(SingleInstance, TheNameIsFreeOnceTheWindowEnds)
{
    TempDir runtime;
    {
        SingleInstance first(qpath(runtime.path()), "x11-:5");
        ASSERT_EQ(first.claim(), Role::First);
    }
    SingleInstance next(qpath(runtime.path()), "x11-:5");
    EXPECT_EQ(next.claim(), Role::First);
}

TEST(SingleInstance, ASocketLeftByAKilledWindowIsTakenOver)
{
    TempDir runtime;
    SingleInstance probe(qpath(runtime.path()), "x11-:5");
    const int stale = boundSocket(probe.socketPath()); // bound, never listening: as after SIGKILL
    ASSERT_GE(stale, 0);
    close(stale);

    SingleInstance first(qpath(runtime.path()), "x11-:5");
    ASSERT_EQ(first.claim(), Role::First);
    expectSecondStartRaises(first, qpath(runtime.path()));
}

TEST(SingleInstance, OnlyTheRequestRaisesTheWindow)
{
    TempDir runtime;
    SingleInstance first(qpath(runtime.path()), "x11-:5");
    ASSERT_EQ(first.claim(), Role::First);
    QSignalSpy raised(&first, &SingleInstance::activationRequested);
    for (const QByteArray& request : {QByteArray("raise\n"), QByteArray(200, 'a'), QByteArray("activate")}) {
        QLocalSocket client;
        client.connectToServer(first.socketPath());
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(request);
        client.waitForBytesWritten(2000);
        client.disconnectFromServer();
    }
    EXPECT_FALSE(raised.wait(1000)) << "a request other than \"activate\\n\" raised the window";
}

// What a connection sent; whether it raised the window, and with which activation token.
struct Raise {
    QByteArray request;
    bool raises;
    QString token;
};

TEST(SingleInstance, TheRequestMayBringAnActivationTokenAndNothingElse)
{
    TempDir runtime;
    SingleInstance first(qpath(runtime.path()), "wayland-wayland-0");
    ASSERT_EQ(first.claim(), Role::First);
    const QByteArray longest(200, 'k');
    const Raise cases[] = {
        {"activate\n", true, ""},
        {"activate kwin-7\n", true, "kwin-7"},
        {"activate gnome-shell/Terminal/2-3-host_TIME42\n", true, "gnome-shell/Terminal/2-3-host_TIME42"},
        {"activate " + longest + "\n", true, QString::fromLatin1(longest)},
        {"activate " + longest + "k\n", false, ""},
        {"activate \n", false, ""},
        {"activate a b\n", false, ""},
        {"activate\ttab\n", false, ""},
        {"activate caf\xc3\xa9\n", false, ""},
        {"activatekwin-7\n", false, ""},
        {"activate kwin-7", false, ""},
    };
    for (const Raise& c : cases) {
        QSignalSpy raised(&first, &SingleInstance::activationRequested);
        // The client from a thread of its own, while this one serves; answered at once when
        // raised, otherwise dropped, at the latest when the window's wait runs out.
        const QString path = first.socketPath();
        auto answer = std::async(std::launch::async, [&path, &c] {
            QLocalSocket client;
            client.connectToServer(path);
            if (!client.waitForConnected(2000))
                return QByteArray("not connected");
            client.write(c.request);
            client.waitForBytesWritten(2000);
            return client.waitForReadyRead(4000) ? client.readAll() : QByteArray();
        });
        while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents();
        EXPECT_EQ(answer.get(), c.raises ? QByteArray("shown\n") : QByteArray()) << c.request.toStdString();
        ASSERT_EQ(raised.count(), c.raises ? 1 : 0) << c.request.toStdString();
        if (c.raises)
            EXPECT_EQ(raised.at(0).at(0).toString(), c.token) << c.request.toStdString();
    }
}

TEST(SingleInstance, ASecondStartHandsOnItsActivationToken)
{
    TempDir runtime;
    SingleInstance first(qpath(runtime.path()), "x11-:5");
    ASSERT_EQ(first.claim(), Role::First);
    const struct {
        QString given;
        QString handedOn; // a token that could not travel is left out, the window still raised
    } cases[] = {{"kwin-12", "kwin-12"}, {"", ""}, {"two words", ""}, {QString(201, 'k'), ""}};
    for (const auto& c : cases) {
        QSignalSpy raised(&first, &SingleInstance::activationRequested);
        const QString folder = qpath(runtime.path());
        auto role = std::async(std::launch::async, [&] { return SingleInstance(folder, "x11-:5").claim(c.given); });
        while (role.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents();
        EXPECT_EQ(role.get(), Role::Forwarded) << c.given.toStdString();
        ASSERT_EQ(raised.count(), 1) << c.given.toStdString();
        EXPECT_EQ(raised.at(0).at(0).toString(), c.handedOn) << c.given.toStdString();
    }
}

TEST(SingleInstance, WithoutAPrivateFolderEveryStartRunsAlone)
{
    TempDir shared;
    ::chmod(shared.path().c_str(), 01777); // like /tmp: anyone could take the name first
    for (const QString& folder : {QString(), qpath(shared.path())}) {
        SingleInstance first(folder, "x11-:5");
        EXPECT_EQ(first.claim(), Role::Alone) << folder.toStdString();
        EXPECT_TRUE(first.socketPath().isEmpty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(shared.path())) << "nothing is left in a shared folder";
}

// Another user listening under our name and holding the lock (a folder check gone wrong): it must
// not learn that we started, and we must not take its word for a window of ours.
TEST(SingleInstance, AStrangerUnderTheNameIsNotTold)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    TempDir runtime;
    SingleInstance probe(qpath(runtime.path()), "x11-:5");
    int ready[2], report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = boundSocket(probe.socketPath());
        const int lock = open(probe.lockPath().toLocal8Bit().constData(), O_RDONLY | O_CREAT, 0600);
        if (fd < 0 || lock < 0 || flock(lock, LOCK_EX) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0
            || listen(fd, 4) != 0)
            _exit(1);
        (void)!write(ready[1], "r", 1);
        pollfd p{fd, POLLIN, 0};
        char received = 0;
        if (poll(&p, 1, 5000) == 1) {
            const int conn = accept(fd, nullptr, nullptr);
            pollfd q{conn, POLLIN, 0};
            char buf[64];
            if (poll(&q, 1, 2000) == 1 && read(conn, buf, sizeof buf) > 0)
                received = 1;
        }
        (void)!write(report[1], &received, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    SingleInstance mine(qpath(runtime.path()), "x11-:5");
    EXPECT_EQ(mine.claim(), Role::Alone);
    char received = 1;
    EXPECT_EQ(read(report[0], &received, 1), 1);
    EXPECT_EQ(received, 0) << "the stranger was sent the request";
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], report[0], report[1]})
        close(fd);
}

// The first window in a process of its own (instance_holder), so that a test can stop, kill or
// flood it. Killed at the end of the test.
class Holder {
public:
    Holder(const QString& folder, const QString& display)
    {
        process_.start(QStringLiteral(NK_INSTANCE_HOLDER), {folder, display});
    }
    ~Holder()
    {
        resume();
        process_.kill();
        process_.waitForFinished(10'000);
    }

    // The next line it printed, waiting at most `ms`; empty when none came.
    std::string line(int ms = 10'000)
    {
        const QDeadlineTimer deadline(ms);
        while (!process_.canReadLine() && process_.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        return process_.readLine().trimmed().toStdString();
    }
    // Stopped as the kernel reports it in /proc, waited for within a bound.
    bool stop()
    {
        const pid_t id = pid();
        if (id <= 0 || kill(id, SIGSTOP) != 0)
            return false;
        for (const QDeadlineTimer deadline(10'000); !deadline.hasExpired(); QThread::msleep(10)) {
            std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const auto close = text.rfind(')');
            if (close != std::string::npos && text.compare(close, 4, ") T ") == 0)
                return true;
        }
        return false;
    }
    void resume()
    {
        if (pid() > 0)
            kill(pid(), SIGCONT);
    }
    bool killAndWait()
    {
        process_.kill();
        return process_.waitForFinished(10'000);
    }

private:
    // 0 once it has ended: never a signal's target, which would be our whole process group.
    pid_t pid() const { return pid_t(process_.processId()); }
    QProcess process_;
};

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return lstat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
}

// Whether some process holds the lock: a fresh open file description of ours cannot take it.
bool lockHeld(const QString& path)
{
    const int fd = open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        close(fd);
    return held;
}

// Idle connections to `path` until the listener's queue is full or `most` are open.
struct Flood {
    std::vector<int> fds;
    int stoppedBy = 0; // the errno of the connect that failed
};

Flood flood(const QString& path, int most)
{
    Flood made;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
    while (int(made.fds.size()) < most) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            made.stoppedBy = errno;
            if (fd >= 0)
                close(fd);
            break;
        }
        made.fds.push_back(fd);
    }
    return made;
}

void closeAll(const std::vector<int>& fds)
{
    for (const int fd : fds)
        close(fd);
}

// Later starts until one reaches the first window, a bounded number of times: a window that has
// just been woken or freed from a flood answers once it has caught up.
Role untilForwarded(const QString& folder)
{
    Role role = Role::Unanswered;
    for (int i = 0; i < 10 && role == Role::Unanswered; ++i)
        role = SingleInstance(folder, "x11-:5").claim();
    return role;
}

class FirstInAProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(holder.line(), "first"); }
    TempDir runtime;
    QString folder = qpath(runtime.path());
    Holder holder{folder, "x11-:5"};
    QString socket = SingleInstance(folder, "x11-:5").socketPath();
    QString lock = SingleInstance(folder, "x11-:5").lockPath();
};

TEST_F(FirstInAProcess, ASecondStartRaisesIt)
{
    EXPECT_EQ(SingleInstance(folder, "x11-:5").claim(), Role::Forwarded);
    EXPECT_EQ(holder.line(), "raised");
}

// The window is alive but stopped: its socket still takes connections. The later start says it
// got no answer, opens nothing, and removes nothing; once the window runs again it is reached.
TEST_F(FirstInAProcess, AStoppedWindowIsNeitherReplacedNorTakenForForwarded)
{
    const ino_t before = inodeOf(socket);
    ASSERT_TRUE(holder.stop());
    EXPECT_EQ(SingleInstance(folder, "x11-:5").claim(), Role::Unanswered);
    EXPECT_EQ(inodeOf(socket), before) << "the live window's socket was replaced";
    EXPECT_TRUE(lockHeld(lock));
    holder.resume();
    EXPECT_EQ(untilForwarded(folder), Role::Forwarded);
    EXPECT_EQ(holder.line(), "raised");
}

// An attacker of the same user fills the socket's queue with idle connections (the window stopped,
// so nothing drains it): the later start cannot connect, and still neither listens nor removes.
TEST_F(FirstInAProcess, AFullQueueOfIdleConnectionsTakesNothingOver)
{
    const ino_t before = inodeOf(socket);
    ASSERT_TRUE(holder.stop());
    const Flood idle = flood(socket, 10'000);
    ASSERT_EQ(idle.stoppedBy, EAGAIN) << "the queue did not fill after " << idle.fds.size() << " connections";
    EXPECT_EQ(SingleInstance(folder, "x11-:5").claim(), Role::Unanswered);
    EXPECT_EQ(inodeOf(socket), before) << "the live window's socket was replaced";
    holder.resume();
    closeAll(idle.fds);
    EXPECT_EQ(untilForwarded(folder), Role::Forwarded);
    EXPECT_EQ(holder.line(), "raised");
}

// The same flood against a running window: whether the later start gets through or not, it never
// becomes a second first window.
TEST_F(FirstInAProcess, AFloodAgainstARunningWindowOpensNoSecond)
{
    const ino_t before = inodeOf(socket);
    const Flood idle = flood(socket, 500);
    const Role role = SingleInstance(folder, "x11-:5").claim();
    EXPECT_TRUE(role == Role::Forwarded || role == Role::Unanswered) << int(role);
    EXPECT_EQ(inodeOf(socket), before);
    EXPECT_TRUE(lockHeld(lock));
    closeAll(idle.fds);
}

// A window killed outright leaves its socket but not its lock: the next start takes the name.
TEST_F(FirstInAProcess, AKilledWindowsSocketIsTakenOver)
{
    ASSERT_TRUE(holder.killAndWait());
    ASSERT_NE(inodeOf(socket), 0u) << "the killed window left no socket to take over";
    EXPECT_FALSE(lockHeld(lock));
    SingleInstance next(folder, "x11-:5");
    EXPECT_EQ(next.claim(), Role::First);
    expectSecondStartRaises(next, folder);
}

// The lock file is opened without following a link, and only a regular file of ours counts.
TEST(SingleInstance, APlantedLockLinkIsNotFollowed)
{
    TempDir runtime, elsewhere;
    const QString folder = qpath(runtime.path());
    const std::string target = elsewhere.file("target");
    ASSERT_EQ(symlink(target.c_str(), SingleInstance(folder, "x11-:5").lockPath().toLocal8Bit().constData()), 0);
    EXPECT_EQ(SingleInstance(folder, "x11-:5").claim(), Role::Alone);
    EXPECT_FALSE(std::filesystem::exists(target)) << "the link was followed";
    const QString fifo = SingleInstance(folder, "x11-:6").lockPath();
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(SingleInstance(folder, "x11-:6").claim(), Role::Alone);
}

struct FolderCase {
    const char* name;
    mode_t mode;
    bool otherOwner;
    bool link;
    bool expected;
};

class PrivateFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PrivateFolder, OnlyTheUsersOwnClosedFolderCounts)
{
    const FolderCase& c = GetParam();
    if (c.otherOwner && geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a folder to another user";
    }
    TempDir base;
    const std::string folder = base.file("run");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    if (c.otherOwner) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    std::string given = folder;
    if (c.link) {
        given = base.file("link");
        ASSERT_EQ(symlink(folder.c_str(), given.c_str()), 0);
    }
    EXPECT_EQ(PrivateRuntimeFolder(qpath(given), geteuid()).has_value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrivateFolder,
    ::testing::Values(FolderCase{"own_0700", 0700, false, false, true},
                      FolderCase{"group_may_enter", 0750, false, false, false},
                      FolderCase{"others_may_enter", 0701, false, false, false},
                      FolderCase{"group_may_write", 0770, false, false, false},
                      FolderCase{"another_users", 0700, true, false, false},
                      FolderCase{"a_link_to_a_private_folder", 0700, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateFolder, NeitherRelativeNorMissingNorAFile)
{
    TempDir base;
    WriteFileBytes(base.file("file"), "x");
    EXPECT_FALSE(PrivateRuntimeFolder("run", geteuid()));
    EXPECT_FALSE(PrivateRuntimeFolder(qpath(base.file("missing")), geteuid()));
    EXPECT_FALSE(PrivateRuntimeFolder(qpath(base.file("file")), geteuid()));
}

TEST(InstanceName, ScopedToTheUserAndTheDisplay)
{
    const QString name = InstanceName(1000, "x11-:0");
    EXPECT_EQ(name, "netkestrel-1000-x11-_0");
    EXPECT_NE(InstanceName(1000, "x11-:1"), name);
    EXPECT_NE(InstanceName(1001, "x11-:0"), name);
    EXPECT_NE(InstanceName(1000, "wayland-wayland-0"), name);
    EXPECT_EQ(InstanceName(1000, "x11-../../etc/x"), "netkestrel-1000-x11-.._.._etc_x");
    EXPECT_EQ(InstanceName(1000, ""), "netkestrel-1000-none");
    EXPECT_LE(InstanceName(1000, QString(500, u'a')).size(), 100);
}

} // namespace
