#include "app/single_instance.h"

#include "tests/registry/temp_dir.h"
#include "tests/threads/qt_test_app.h"

#include <QLocalSocket>
#include <QSignalSpy>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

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

// A later start on the first one's display ends, and the first is asked to come forward once.
void expectSecondStartRaises(SingleInstance& first, const QString& folder)
{
    QSignalSpy raised(&first, &SingleInstance::activationRequested);
    SingleInstance second(folder, "x11-:5");
    EXPECT_EQ(second.claim(), Role::Forwarded);
    EXPECT_TRUE(raised.wait(3000));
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

// Another user listening under our name (a folder check gone wrong): it must not learn that we
// started, and we must not take its word for a window of ours.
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
        if (fd < 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0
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
