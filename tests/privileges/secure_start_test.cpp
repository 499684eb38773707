/*
 * Checks which environment entries and command-line arguments get through two filters,
 * SecureEnvironment and SecureArguments. The environment half is a table: each case pairs one
 * entry with the verdict expected of it, and keeps() turns the filter's result into that verdict.
 * The argument half passes whole command lines and compares the complete result, so order and the
 * program name count as much as what is dropped. The tests share no state and can run in any
 * order.
 */
#include "app/secure_start.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Filters the entry on its own and looks for the identical string in the result, so an entry that
// came back with a changed value would count as not kept.
bool keeps(const std::string& entry)
{
    const auto kept = SecureEnvironment({entry});
    return std::find(kept.begin(), kept.end(), entry) != kept.end();
}

struct EnvironmentCase {
    const char* entry;
    bool kept;
};

class SecureEnvironmentTest : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(SecureEnvironmentTest, KeepsOnlyWhatNamesNoCode)
{
    EXPECT_EQ(keeps(GetParam().entry), GetParam().kept) << GetParam().entry;
}

// QT_QPA_PLATFORM is the one name here with both verdicts, because its value decides:
// "wayland;xcb" passes as a list of two standard platforms, while "xcb;" fails on the empty item
// after the semicolon. "NOEQUALS" covers an entry that has no '=' and so no name to judge.
INSTANTIATE_TEST_SUITE_P(
    Variables, SecureEnvironmentTest,
    testing::Values(
        // What a desktop session needs.
        EnvironmentCase{"DISPLAY=:0", true}, EnvironmentCase{"WAYLAND_DISPLAY=wayland-0", true},
        EnvironmentCase{"XAUTHORITY=/home/u/.Xauthority", true},
        EnvironmentCase{"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", true},
        EnvironmentCase{"XDG_CONFIG_HOME=/home/u/.config", true},
        EnvironmentCase{"LANG=en_GB.UTF-8", true}, EnvironmentCase{"LC_TIME=C", true},
        EnvironmentCase{"HOME=/home/u", true},
        // Standard platforms, alone or as a fallback list.
        EnvironmentCase{"QT_QPA_PLATFORM=xcb", true},
        EnvironmentCase{"QT_QPA_PLATFORM=wayland;xcb", true},
        EnvironmentCase{"QT_QPA_PLATFORM=offscreen", true},
        // A platform of the user's, options passed to a plugin, an empty entry in the list.
        EnvironmentCase{"QT_QPA_PLATFORM=nkevil", false},
        EnvironmentCase{"QT_QPA_PLATFORM=xcb:nkevil", false},
        EnvironmentCase{"QT_QPA_PLATFORM=xcb;", false}, EnvironmentCase{"QT_QPA_PLATFORM=", false},
        // Everything that names code, plugins or where to find them.
        EnvironmentCase{"QT_PLUGIN_PATH=/tmp/x", false},
        EnvironmentCase{"QT_QPA_PLATFORM_PLUGIN_PATH=/tmp/x", false},
        EnvironmentCase{"QT_QPA_PLATFORMTHEME=gtk3", false},
        EnvironmentCase{"QT_STYLE_OVERRIDE=fusion", false},
        EnvironmentCase{"QT_DEBUG_PLUGINS=1", false}, EnvironmentCase{"QT_IM_MODULE=ibus", false},
        EnvironmentCase{"QT_QPA_GENERIC_PLUGINS=evdevmouse", false},
        EnvironmentCase{"QT_WAYLAND_SHELL_INTEGRATION=x", false},
        EnvironmentCase{"XDG_CURRENT_DESKTOP=GNOME", false},
        EnvironmentCase{"GTK_MODULES=x", false}, EnvironmentCase{"GIO_EXTRA_MODULES=/tmp", false},
        EnvironmentCase{"PATH=/tmp/bin:/usr/bin", false},
        EnvironmentCase{"LD_PRELOAD=/tmp/x.so", false}, EnvironmentCase{"NOEQUALS", false}));

TEST(SecureArguments, KeepsTheProgramNameAndItsOwnOptionsOnly)
{
    // An option written as two items must take its value with it, or "/tmp/p" and "nkevil" would
    // stay behind as stray arguments. "-style=nkevil" carries its value in the same item, so the
    // "-platform" after it must still be seen as an option and not swallowed as a value. Twelve
    // items go in and five come out.
    const std::vector<std::string> given{"netkestrel", "-platformpluginpath", "/tmp/p",
                                         "--screenshot", "/tmp/shots", "-plugin", "nkevil",
                                         "-style=nkevil", "-platform", "nkevil", "--check", "--json"};
    const std::vector<std::string> expected{"netkestrel", "--screenshot", "/tmp/shots",
                                            "--check", "--json"};
    EXPECT_EQ(SecureArguments(given), expected);
}

TEST(SecureArguments, HelpAndVersionReachTheProgram)
{
    // Dropping "-style" must take exactly one following item; taking one more would lose "--help".
    const std::vector<std::string> given{"netkestrel", "-style", "nkevil", "--help", "--version"};
    const std::vector<std::string> expected{"netkestrel", "--help", "--version"};
    EXPECT_EQ(SecureArguments(given), expected);
}

TEST(SecureArguments, HistoryOptionsAndTheirValuesReachTheProgram)
{
    // "7d" and "json" have no dash and survive only as values of the options before them, while
    // "nkevil", which looks much the same, goes with "-plugin".
    const std::vector<std::string> given{"netkestrel", "--outages", "--since", "7d", "-plugin", "nkevil",
                                         "--format", "json", "--history", "--check", "--no-history"};
    const std::vector<std::string> expected{"netkestrel", "--outages", "--since", "7d", "--format", "json",
                                            "--history", "--check", "--no-history"};
    EXPECT_EQ(SecureArguments(given), expected);
}

TEST(SecureArguments, AnOptionValueThatLooksLikeAnOptionStaysAValue)
{
    // The item after "--screenshot" is its value whatever it looks like, so here the whole line
    // must come back unchanged.
    const std::vector<std::string> given{"netkestrel", "--screenshot", "-platformpluginpath"};
    EXPECT_EQ(SecureArguments(given), given);
    // With nothing after it, "--screenshot" is still kept, and the filter must not reach past the
    // end of the list for a value.
    EXPECT_EQ(SecureArguments({"netkestrel", "--screenshot"}),
              (std::vector<std::string>{"netkestrel", "--screenshot"}));
}

} // namespace
