/*
 * Cuts the environment and the arguments down by allow lists: whatever is not recognised is
 * dropped, so a new variable or option needs an entry before it gets through. SecureEnvironment
 * and SecureArguments only build new lists from what they are given. ApplySecureEnvironment
 * changes the process itself, and since clearenv and setenv are not thread-safe, it belongs before
 * other threads start.
 */
#include "app/secure_start.h"

#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace {

constexpr std::array kKeptVariables{
    "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "TZ",
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR",
    "XDG_CONFIG_HOME", "XDG_STATE_HOME", "DBUS_SESSION_BUS_ADDRESS",
};

constexpr std::array kStandardPlatforms{
    "xcb", "wayland", "wayland-egl", "offscreen", "minimal", "eglfs", "linuxfb", "vnc",
};

template <typename List>
bool contains(const List& list, std::string_view value)
{
    return std::any_of(list.begin(), list.end(),
                       [value](std::string_view item) { return item == value; });
}

// "wayland;xcb" is a fallback list; a ':' would pass options to the plugin.
bool standardPlatforms(std::string_view value)
{
    // Every name must pass. "wayland;xcb" is checked as "wayland", then as "xcb"; an empty value
    // or a trailing ';' leaves an empty name, which is on no list, so the whole value is refused.
    for (;;) {
        const auto end = value.find(';');
        if (!contains(kStandardPlatforms, value.substr(0, end)))
            return false;
        if (end == std::string_view::npos)
            return true;
        value.remove_prefix(end + 1);
    }
}

bool kept(std::string_view name, std::string_view value)
{
    if (name == "QT_QPA_PLATFORM")
        return standardPlatforms(value);
    return contains(kKeptVariables, name) || name.starts_with("LC_");
}

} // namespace

std::vector<std::string> SecureEnvironment(const std::vector<std::string>& environment)
{
    std::vector<std::string> result;
    for (const std::string& entry : environment) {
        // The first '=' ends the name, so a value may hold more of them; an entry without one is
        // skipped.
        const auto equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string_view text(entry);
        if (kept(text.substr(0, equals), text.substr(equals + 1)))
            result.push_back(entry);
    }
    return result;
}

std::vector<std::string> SecureArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> result;
    if (arguments.empty())
        return result;
    result.push_back(arguments.front());
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // The number of values that follow one of the program's own options, or nothing for any
        // other argument. The value of a dropped option is then looked up here as an argument
        // itself.
        const auto values = OwnOptionValues(arguments[i]);
        if (!values)
            continue;
        result.push_back(arguments[i]);
        // Values are copied without a lookup, and the shared index moves past them; an option that
        // wants two values with one argument left takes just that one.
        for (int v = 0; v < *values && i + 1 < arguments.size(); ++v)
            result.push_back(arguments[++i]);
    }
    return result;
}

void ApplySecureEnvironment()
{
    std::vector<std::string> current;
    // Copied into strings first, because clearenv discards the list that environ points to.
    for (char** entry = environ; entry && *entry; ++entry)
        current.emplace_back(*entry);
    const std::vector<std::string> keep = SecureEnvironment(current);
    clearenv();
    for (const std::string& entry : keep) {
        const auto equals = entry.find('=');
        // Each kept entry has an '=', so the value starts right after it; if a name occurs twice,
        // the later entry wins.
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
}
