// An ordinary user's decoy DHCP client beside the lab's real one: a process named dhclient,
// started as nobody, whose command line claims the interface (or every interface) and names the
// user's own script, lease FIFO and pid file. Populate, Release and Renew as root must see only
// the real client: nothing runs from the user's folder, nothing blocks on the FIFO, and no
// command writes the machine's default dhclient files.

#include "netconfig/conIPConfig.h"
#include "platform/dhcp/dhcp_client.h"
#include "tests/support/lab_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// Populate reads netlink and a few small files: far below this, unless a read blocks.
constexpr auto kPopulateBound = std::chrono::seconds(1);

// A fresh folder, removed with what it holds.
struct Folder {
    std::string path;
    Folder(const std::string& base, mode_t mode, uid_t owner)
    {
        std::string tmpl = base + "/nk-decoy-XXXXXX";
        if (::mkdtemp(tmpl.data()))
            path = tmpl;
        EXPECT_FALSE(path.empty());
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, owner == 0 ? 0 : kNogroup), 0);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void GiveToNobody(const std::string& path)
{
    EXPECT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0) << path;
}

// The user's folder: the decoy program as "dhclient", a script that records who ran it, a
// configuration, a FIFO as lease file, all the user's own.
struct UserFolder : Folder {
    UserFolder() : Folder("/tmp", 0755, kNobody)
    {
        fs::copy_file(nk_test::LabVar("NK_BUILD_DIR") + "/tests/dhcp_decoy_client", file("dhclient"));
        std::ofstream(file("hook")) << "#!/bin/sh\necho \"$(id -u) $reason\" >>" << file("hook-ran") << "\n";
        ::chmod(file("hook").c_str(), 0755);
        std::ofstream(file("dhclient.conf")) << "";
        EXPECT_EQ(::mkfifo(file("leases").c_str(), 0644), 0);
        for (const char* f : {"dhclient", "hook", "dhclient.conf", "leases"})
            GiveToNobody(file(f));
    }
    // What ran from this folder with root's rights.
    std::string ranAsRoot() const
    {
        return ReadTextFile(file("dhclient.ran-as-root")) + ReadTextFile(file("hook-ran"));
    }
};

// A process of nobody's, stopped and reaped at the end.
class NobodyProcess {
public:
    NobodyProcess(const std::string& exe, const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        char* env[] = {nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
                ::setresuid(kNobody, kNobody, kNobody) == 0)
                ::execve(exe.c_str(), argv.data(), env);
            ::_exit(127);
        }
        // Seen under its name once exec has named it so.
        const std::string comm = exe.substr(exe.rfind('/') + 1) + "\n";
        EXPECT_TRUE(nk_test::Eventually([&] {
            return ReadTextFile("/proc/" + std::to_string(pid_) + "/comm", 64) == comm;
        }));
    }
    ~NobodyProcess()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// Frees, once started, every reader blocked in opening the FIFO: it opens the FIFO for writing
// over and over until destroyed, so a test that found a blocking read can go on to its other checks.
class FifoUnblocker {
public:
    explicit FifoUnblocker(std::string fifo) : fifo_(std::move(fifo)) {}
    ~FifoUnblocker()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void start()
    {
        if (thread_.joinable())
            return;
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }

private:
    std::string fifo_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Populate on a thread of its own. A read that blocks fails the test at the bound instead of
// hanging it.
bool PopulateWithin(std::chrono::milliseconds bound, FifoUnblocker& unblocker)
{
    auto done = std::async(std::launch::async, [] {
        TconIPConfig config;
        try {
            config.Refresh();
        } catch (const std::exception&) {
        }
    });
    if (done.wait_for(bound) == std::future_status::ready)
        return true;
    unblocker.start();
    done.wait();
    return false;
}

struct DecoyCase {
    const char* name;
    bool ownBinary;     // the user's copy in the user's folder; otherwise a root-owned copy
    bool namesInterface; // lan0 on its command line; otherwise it claims every interface
};

class LabUserDecoy : public ::testing::Test {
protected:
    void SetUp() override { NK_REQUIRE_LAB(); }

    const std::string dhcpIf = nk_test::LabVar("NK_LAB_DHCP_IF");
    const std::string staticIf = nk_test::LabVar("NK_LAB_STATIC_IF");
    UserFolder user;
    nk_test::DefaultFiles defaults;
    FifoUnblocker unblocker{user.file("leases")};
};

class LabDecoy : public LabUserDecoy, public ::testing::WithParamInterface<DecoyCase> {
protected:

    // The decoy's command line: dhclient's options, naming the user's files.
    std::vector<std::string> decoyArgs(const std::string& argv0) const
    {
        std::vector<std::string> a{argv0, "-4", "-pf", user.file("dhclient.pid"), "-lf", user.file("leases"),
                                   "-sf", user.file("hook"), "-cf", user.file("dhclient.conf")};
        if (GetParam().namesInterface)
            a.push_back(dhcpIf);
        return a;
    }
};

} // namespace

TEST_P(LabDecoy, OnlyTheRealClientIsSeenAndDriven)
{
    const DecoyCase& c = GetParam();
    // The root-owned copy stands for the system's own binary run by the user: only its owner
    // gives it away.
    Folder system("/run", 0755, 0);
    std::string exe = user.file("dhclient");
    std::string argv0 = exe;
    if (!c.ownBinary) {
        exe = system.file("dhclient");
        fs::copy_file(user.file("dhclient"), exe);
        ::chown(exe.c_str(), 0, 0);
        argv0 = "/usr/sbin/dhclient";
    }
    NobodyProcess decoy(exe, decoyArgs(argv0));
    // The real client started after the decoy, so the decoy comes first in the process list.
    ASSERT_TRUE(nk_test::RestartLabDhclient());
    const std::string leased = nk_test::Ipv4Of(dhcpIf);
    ASSERT_FALSE(leased.empty());

    EXPECT_TRUE(PopulateWithin(kPopulateBound, unblocker)) << "Populate blocked on the user's FIFO";
    const DhcpLease lease = DhcpClients::real().lease(dhcpIf);
    EXPECT_EQ(lease.server, nk_test::LabVar("NK_LAB_DHCP_SERVER"));
    EXPECT_FALSE(DhcpClients::real().lease(staticIf).managed);

    // Renew first, while the decoy still runs, then release and renew again.
    EXPECT_EQ(DhcpClients::real().renew(dhcpIf), NO_ERROR);
    EXPECT_EQ(nk_test::Ipv4Of(dhcpIf), leased);
    EXPECT_EQ(DhcpClients::real().release(dhcpIf), NO_ERROR);
    EXPECT_TRUE(nk_test::Eventually([&] { return !nk_test::ServerHoldsLease(leased); }));
    EXPECT_EQ(DhcpClients::real().renew(dhcpIf), NO_ERROR);
    EXPECT_FALSE(nk_test::Ipv4Of(dhcpIf).empty());

    EXPECT_EQ(user.ranAsRoot() + ReadTextFile(exe + ".ran-as-root"), "");
    EXPECT_TRUE(decoy.running()) << "the decoy was stopped as if it were the client";
    EXPECT_TRUE(defaults.unchanged()) << "a command wrote the machine's default dhclient files";
    // The interface still has its real client, with its lease.
    EXPECT_EQ(DhcpClients::real().lease(dhcpIf).server, nk_test::LabVar("NK_LAB_DHCP_SERVER"));
}

INSTANTIATE_TEST_SUITE_P(Attacks, LabDecoy,
                         ::testing::Values(DecoyCase{"UsersBinaryForItsInterface", true, true},
                                           DecoyCase{"UsersBinaryForEveryInterface", true, false},
                                           DecoyCase{"SystemCopyRunByTheUserForItsInterface", false, true},
                                           DecoyCase{"SystemCopyRunByTheUserForEveryInterface", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other clients' names on the static adapter, where no real client competes: a user's
// process claims nothing, and is neither signalled nor answered with a command of root's.
TEST_F(LabUserDecoy, OtherClientNamesClaimNothing)
{
    const struct {
        const char* name; // the program's file name, so its kernel short name
        std::vector<std::string> argv;
    } decoys[] = {
        {"dhcpcd", {"dhcpcd: " + staticIf + " [ip4]"}},
        {"dhcpcd", {"dhcpcd: [privileged proxy] " + staticIf + " [ip4]"}},
        {"udhcpc", {user.file("udhcpc"), "-i", staticIf, "-s", user.file("hook")}},
    };
    for (const auto& d : decoys) {
        const std::string exe = user.file(d.name);
        fs::copy_file(user.file("dhclient"), exe, fs::copy_options::overwrite_existing);
        GiveToNobody(exe);
        NobodyProcess decoy(exe, d.argv);
        EXPECT_TRUE(PopulateWithin(kPopulateBound, unblocker)) << d.argv[0];
        EXPECT_FALSE(DhcpClients::real().lease(staticIf).managed) << d.argv[0];
        EXPECT_EQ(DhcpClients::real().release(staticIf), NK_ERROR_NO_DHCP_CLIENT) << d.argv[0];
        EXPECT_EQ(DhcpClients::real().renew(staticIf), NK_ERROR_NO_DHCP_CLIENT) << d.argv[0];
        EXPECT_TRUE(decoy.running()) << d.argv[0];
        EXPECT_EQ(user.ranAsRoot() + ReadTextFile(exe + ".ran-as-root"), "") << d.argv[0];
    }
    EXPECT_EQ(nk_test::Ipv4Of(staticIf), "198.18.2.10");
}
