#include "platform/icmpmodule/raw_socket_pool.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <set>
#include <thread>

using namespace nkicmp;

namespace {

// UDP sockets stand in for raw ones: the pool only lends descriptors and filters what they pass.
std::vector<int> udpSockets(int count)
{
    std::vector<int> fds;
    for (int i = 0; i < count; ++i)
        fds.push_back(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    return fds;
}

} // namespace

// Each socket is lent to one borrower at a time; with all lent, a borrower waits for one to come
// back, and gets none (EMFILE) when none does within its wait.
TEST(RawSocketPool, LendsEachSocketToOneBorrowerAtATime)
{
    RawSocketPool pool;
    EXPECT_FALSE(pool.handedOver());
    const std::vector<int> fds = udpSockets(2);
    pool.adopt(fds.data(), int(fds.size()));
    EXPECT_TRUE(pool.handedOver());

    platform::UniqueFd a = pool.borrow(std::chrono::milliseconds(0));
    platform::UniqueFd b = pool.borrow(std::chrono::milliseconds(0));
    ASSERT_TRUE(a.valid() && b.valid());
    EXPECT_EQ((std::set<int>{a.get(), b.get()}), (std::set<int>(fds.begin(), fds.end())));

    errno = 0;
    EXPECT_FALSE(pool.borrow(std::chrono::milliseconds(50)).valid());
    EXPECT_EQ(errno, EMFILE);

    const int given = a.get();
    std::thread ending([&] { pool.giveBack(std::move(a)); });
    platform::UniqueFd c = pool.borrow(std::chrono::seconds(30)); // the bound of a wait, not its length
    ending.join();
    EXPECT_EQ(c.get(), given);
}
