// Dotted-address conversion, host entries laid out inside the caller's buffer, module names.

#include "platform/core/last_error.h"
#include "platform/modules/modules.h"
#include "platform/sockets/winsock.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;

namespace {

TEST(Winsock, DottedAddressesInTheClassicForms)
{
    struct Case { const char* text; const char* dotted; };
    // With fewer than four parts, the last one fills the remaining bytes: 65536 is 0x010000, so
    // "10.65536" gives 10, then 1, 0, 0.
    for (const Case& c : {Case{"127.0.0.1", "127.0.0.1"}, Case{"127.1", "127.0.0.1"},
                          Case{"0x7f.0.0.1", "127.0.0.1"}, Case{"10.65536", "10.1.0.0"}}) {
        const IPAddr a = inet_addr(c.text);
        ASSERT_NE(a, INADDR_NONE_VALUE) << c.text;
        EXPECT_EQ(inet_ntoa(a), c.dotted);
    }
    for (const char* bad : {"", "host.lab", "256.1.1.1", "1.2.3.4.5", "255.255.255.255"})
        EXPECT_EQ(inet_addr(bad), INADDR_NONE_VALUE) << bad;
}

TEST(Winsock, HostEntryPointsIntoTheCallersBuffer)
{
    HostEntry e{"multi.lab", {"alias.lab"}, {inet_addr("198.18.1.1"), inet_addr("198.18.1.2")}};
    // The hostent itself is placed at the start of the buffer and holds pointers, so the buffer
    // needs their alignment.
    alignas(8) char buffer[1025];
    ASSERT_TRUE(WriteHostEnt(e, buffer, sizeof buffer));
    const auto* h = reinterpret_cast<const hostent*>(buffer);
    auto inside = [&](const void* p) { return p >= buffer && p < buffer + sizeof buffer; };
    EXPECT_STREQ(h->h_name, "multi.lab");
    EXPECT_TRUE(inside(h->h_name));
    EXPECT_STREQ(h->h_aliases[0], "alias.lab");
    EXPECT_EQ(h->h_aliases[1], nullptr);
    EXPECT_EQ(h->h_length, 4);
    // The addresses are copied out because their place in the buffer need not be aligned for an
    // IPAddr.
    IPAddr first, second;
    std::memcpy(&first, h->h_addr_list[0], 4);
    std::memcpy(&second, h->h_addr_list[1], 4);
    EXPECT_TRUE(inside(h->h_addr_list[1]));
    EXPECT_EQ(inet_ntoa(first), "198.18.1.1");
    EXPECT_EQ(inet_ntoa(second), "198.18.1.2");
    // Both lists end with a null pointer, which is how a caller finds their length.
    EXPECT_EQ(h->h_addr_list[2], nullptr);
    // Too small: nothing is written past the given length.
    std::memset(buffer, 0x5A, sizeof buffer);
    // The untouched 0x5A in the first byte shows that a refused call doesn't leave a half-written
    // entry behind.
    EXPECT_FALSE(WriteHostEnt(e, buffer, 40));
    EXPECT_EQ(buffer[0], 0x5A);
}

// "localhost" goes through the system resolver, so it is looked up in the loopback suite.
TEST(Winsock, AnEmptyNameIsNotFoundWithoutALookUp)
{
    EXPECT_EQ(gethostbyname(""), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST(Modules, WindowsNamesMapToOurSharedObjects)
{
    // The name is matched without regard to case, as Windows does.
    EXPECT_EQ(ModuleFileName("icmp.dll"), "libnkicmp.so");
    EXPECT_EQ(ModuleFileName("ICMP.DLL"), "libnkicmp.so");
    EXPECT_EQ(LoadLibraryA("nosuchmodule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Modules, TheIcmpModuleIsFoundFromTheTestFolder)
{
    HMODULE m = LoadLibraryA("icmp.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(GetProcAddress(m, "IcmpSendEcho"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "IcmpNoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(m));
}

} // namespace
