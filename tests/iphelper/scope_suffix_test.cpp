// The "%scope" of an IPv6 address: one reading for the echo client, the neighbour look-up and the
// resolver files.
#include "platform/iphelper/scope_suffix.h"

#include <net/if.h>

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

// Runs texts through ParseScopeSuffix, which sorts them into index, name or invalid by their form,
// and ScopeSuffixIndex, which gives the interface number. A name can be well formed and still give
// 0 because no such interface exists, so both results are checked.
TEST(ScopeSuffix, IndexesWithinTheKernelsRangeAndNamesThatCouldBeInterfaces)
{
    // Asked of the system, as the "lo" row needs the index it has on this machine.
    const unsigned lo = if_nametoindex("lo");
    ASSERT_NE(lo, 0u);
    const struct {
        std::string text;
        ScopeSuffix::Kind kind;
        unsigned index; // what ScopeSuffixIndex gives
    } cases[] = {
        {"1", ScopeSuffix::Index, 1},
        {"0002", ScopeSuffix::Index, 2},
        {"2147483647", ScopeSuffix::Index, 2147483647u},
        {"2147483648", ScopeSuffix::Invalid, 0},  // past the kernel's int
        {"4294967297", ScopeSuffix::Invalid, 0},  // 2^32 + 1: not index 1
        {"999999999999999", ScopeSuffix::Invalid, 0},
        {"0", ScopeSuffix::Invalid, 0},
        {"lo", ScopeSuffix::Name, lo},
        {"nosuchinterface", ScopeSuffix::Name, 0},
        {"eth0.5", ScopeSuffix::Name, 0},
        {"", ScopeSuffix::Invalid, 0},
        {std::string(IF_NAMESIZE, 'a'), ScopeSuffix::Invalid, 0},
        {std::string(IF_NAMESIZE, '1'), ScopeSuffix::Invalid, 0},
        {"a/b", ScopeSuffix::Invalid, 0},
        {"eth0:1", ScopeSuffix::Invalid, 0},
        {"%lo", ScopeSuffix::Invalid, 0},
        {"lo 2", ScopeSuffix::Invalid, 0},
        {"lo#", ScopeSuffix::Invalid, 0},
        {"l\xc3\xa9", ScopeSuffix::Invalid, 0},
        {std::string("l\0o", 3), ScopeSuffix::Invalid, 0},
        {"-1", ScopeSuffix::Name, 0},
    };
    // IF_NAMESIZE is 16 and counts the closing zero, so sixteen letters are one too many. "-1" is
    // not made of digits alone and passes as a name.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseScopeSuffix(c.text).kind, c.kind) << c.text;
        EXPECT_EQ(ScopeSuffixIndex(c.text), c.index) << c.text;
    }
}

} // namespace
