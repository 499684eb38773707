/*
 * Decides from configuration text alone whether an interface takes its IPv4 address by DHCP. Read
 * loads each source into strings once; configuredBy then runs the parser for each format over
 * those strings, without going back to the disk, and stops at the first that says yes. The parsers
 * share small helpers for trimming, splitting and key/value lines and keep no state between calls.
 * Files that cannot be read contribute nothing, except that an enabled dhcpcd without a readable
 * file counts as having an empty one.
 */
#include "platform/dhcp/system_dhcp_config.h"

#include "platform/files/text_file.h"

#include <cctype>
#include <dirent.h>
#include <fnmatch.h>
#include <glob.h>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr std::size_t kMaxConfigFile = 1u << 20;
// ifupdown's "source" lines may nest and name folders: a loop or a flood of files stops here.
constexpr int kMaxSourceDepth = 8;
constexpr int kMaxSourcedFiles = 64;

std::string trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    // With first and last as the outer kept positions the length is last - first + 1: " a b\r" has
    // 1 and 3, giving the 3 characters "a b". Stripping '\r' lets files with CRLF line ends parse
    // alike.
    return std::string(s.substr(first, s.find_last_not_of(" \t\r") - first + 1));
}

// Splits at runs of whitespace, so no returned word is empty and a blank line gives an empty
// vector; callers check the size before they index, and may then use a word's first character.
std::vector<std::string> words(std::string_view line)
{
    std::istringstream in{std::string(line)};
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool globMatches(const std::string& pattern, const std::string& name)
{
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// Whether any of the words after the first is a glob matching the name.
bool anyMatches(const std::vector<std::string>& w, const std::string& name)
{
    for (size_t i = 1; i < w.size(); ++i)
        if (globMatches(w[i], name))
            return true;
    return false;
}

// "[Section]" and "Key=Value" lines of systemd's and NetworkManager's files, '#' and ';' comments.
template <class Visit>
void forEachSetting(std::string_view text, Visit visit)
{
    std::istringstream lines{std::string(text)};
    std::string section;
    for (std::string raw; std::getline(lines, raw);) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        // Splits at the first '=' only, so a value may contain more of them; a line without one is
        // skipped. Settings before the first header are visited with an empty section.
        if (eq != std::string::npos)
            visit(section, trim(std::string_view(line).substr(0, eq)), trim(std::string_view(line).substr(eq + 1)));
    }
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "/etc/network/interfaces" gives "/etc/network", "/interfaces" gives "/" and a bare
    // "interfaces" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> globFiles(const std::string& pattern)
{
    glob_t found{};
    std::vector<std::string> out;
    // glob returns its matches sorted, which fixes the order of sourced files. No match is an
    // error code and leaves the list empty; the zeroed struct keeps globfree valid then too.
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
        out.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    ::globfree(&found);
    return out;
}

// The regular entries of a folder, by name, in name order.
std::map<std::string, std::string> folderFiles(const std::string& folder)
{
    std::map<std::string, std::string> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // A folder that cannot be opened leaves dir null and the result empty. The cap bounds memory
    // and time; the map supplies the name order that readdir does not promise.
    while (dir && out.size() < 4096) {
        const dirent* e = ::readdir(dir.get());
        if (!e)
            break;
        if (e->d_name[0] != '.')
            out.emplace(e->d_name, folder + "/" + e->d_name);
    }
    return out;
}

// ifupdown's interfaces file with every file it sources, in order, as one text.
struct IfupdownWalk {
    std::string text;
    int filesRead = 0;

    void file(const std::string& path, int depth)
    {
        // filesRead counts attempts over the whole walk, also those that fail to read. Depths 0 to
        // 8 are read, so a file that only sources itself is read 9 times and then stops. Reaching
        // a limit skips that file, while the text gathered so far stays.
        if (depth > kMaxSourceDepth || ++filesRead > kMaxSourcedFiles)
            return;
        const auto read = ReadStateFile(path, kMaxConfigFile);
        if (!read)
            return;
        std::istringstream in(read->bytes);
        for (std::string line; std::getline(in, line);) {
            const auto w = words(line);
            // The text of the named files takes the place of the source line, so stanzas keep
            // their order; other lines are copied as they are.
            if (w.size() >= 2 && w[0] == "source")
                sourced(relativeTo(folderOf(path), w[1]), depth);
            else if (w.size() >= 2 && w[0] == "source-directory")
                sourcedFolder(relativeTo(folderOf(path), w[1]), depth);
            else
                text += line + "\n";
        }
        // The blank line ends a continuation left open by a backslash on the file's last line,
        // which would otherwise swallow the next line of the file that sourced it.
        text += "\n";
    }

    static std::string relativeTo(const std::string& folder, const std::string& path)
    {
        return path.front() == '/' ? path : folder + "/" + path;
    }

    void sourced(const std::string& pattern, int depth)
    {
        for (const auto& path : globFiles(pattern))
            file(path, depth + 1);
    }

    // Like run-parts: only names of letters, digits, '_' and '-'.
    void sourcedFolder(const std::string& folder, int depth)
    {
        for (const auto& [name, path] : folderFiles(folder))
            if (partName(name))
                file(path, depth + 1);
    }

    // A dot or tilde rules a name out, so "lan.bak" and "lan~" are skipped while "lan-1" is read.
    static bool partName(const std::string& name)
    {
        for (const char ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-')
                return false;
        return true;
    }
};

// Only IPv4 matters here, so "ipv6" gives 0 just as "no" does.
int dhcpValue(const std::string& value)
{
    for (const char* on : {"yes", "true", "1", "on", "ipv4"})
        if (value == on)
            return 1;
    return 0;
}

} // namespace

bool IfupdownUsesDhcp(std::string_view interfaces, const std::string& interfaceName)
{
    std::istringstream in{std::string(interfaces)};
    std::string logical;
    for (std::string raw; std::getline(in, raw);) {
        if (!raw.empty() && raw.back() == '\\') { // a line continued on the next
            // The space keeps words apart across the join: "iface eth0 \" followed by "inet dhcp"
            // yields the four words tested below.
            logical += raw.substr(0, raw.size() - 1) + " ";
            continue;
        }
        const auto w = words(logical + raw);
        logical.clear();
        if (w.size() >= 4 && w[0] == "iface" && w[1] == interfaceName && w[2] == "inet" && w[3] == "dhcp")
            return true;
    }
    return false;
}

bool NetworkManagerKeyfileUsesDhcp(std::string_view keyfile, const std::string& interfaceName)
{
    bool named = false, automatic = true; // NetworkManager's default IPv4 method is auto
    forEachSetting(keyfile, [&](const std::string& section, const std::string& key, const std::string& value) {
        if (section == "connection" && key == "interface-name")
            named = value == interfaceName;
        if (section == "ipv4" && key == "method")
            automatic = value == "auto";
    });
    // A keyfile without an interface-name never counts, since nothing in it ties it to this
    // interface.
    return named && automatic;
}

// Keeps "does not match" (-1) apart from "matches without DHCP" (0), because configuredBy goes on
// to the next file after the first but stops at the second.
int NetworkdFileUsesDhcp(std::string_view networkFile, const std::string& interfaceName)
{
    std::vector<std::string> names;
    int dhcp = 0;
    bool otherTests = false; // Type=, Driver=, Virtualization=...: not told apart here
    forEachSetting(networkFile, [&](const std::string& section, const std::string& key, const std::string& value) {
        otherTests = otherTests || (section == "Match" && key != "Name");
        if (section == "Match" && key == "Name") {
            if (value.empty())
                names.clear(); // an empty assignment resets the list
            for (auto& w : words(value))
                names.push_back(std::move(w));
        }
        if (section == "Network" && key == "DHCP")
            dhcp = dhcpValue(value);
    });
    // Such a file is taken for one that does not match: better no DHCP adapter than a false one.
    if (otherTests)
        return -1;
    // Without any Name= pattern the file applies to every interface.
    if (!names.empty()) {
        // A list that starts with '!' is inverted.
        const bool inverted = names.front().front() == '!';
        if (inverted)
            names.front().erase(0, 1);
        bool any = false;
        for (const auto& pattern : names)
            any = any || globMatches(pattern, interfaceName);
        // For "!eth0 wlan*", eth0 matches a pattern and is rejected, while enp3s0 matches none and
        // is accepted; without the '!' it is the other way round.
        if (any == inverted)
            return -1;
    }
    return dhcp;
}

bool DhcpcdConfUsesDhcp(std::string_view conf, const std::string& interfaceName)
{
    std::istringstream lines{std::string(conf)};
    std::string block; // the "interface" block we are in; empty for the global part
    bool allowed = true, denied = false, off = false;
    for (std::string raw; std::getline(lines, raw);) {
        const std::string line = trim(raw);
        const auto w = words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == "interface" || w[0] == "ssid") {
            // "-" stands for a block that is not ours, such as an ssid block, so its lines are
            // skipped until the next "interface" or "ssid" line.
            block = w[0] == "interface" && w.size() > 1 ? w[1] : "-";
            continue;
        }
        if (!block.empty() && block != interfaceName)
            continue;
        if (w[0] == "allowinterfaces")
            allowed = anyMatches(w, interfaceName);
        if (w[0] == "denyinterfaces")
            denied = denied || anyMatches(w, interfaceName);
        // A static IPv4 address or no DHCP at all for the interface.
        if (w[0] == "nodhcp" || w[0] == "ipv6only" || (w[0] == "static" && line.find("ip_address=") != std::string::npos))
            off = true;
    }
    // Empty text passes all three tests: dhcpcd serves each interface unless its configuration
    // says otherwise.
    return allowed && !denied && !off;
}

SystemDhcpConfig SystemDhcpConfig::Read(const SystemConfigFolders& folders)
{
    SystemDhcpConfig c;
    IfupdownWalk ifupdown;
    ifupdown.file(folders.ifupdown, 0);
    c.ifupdown_ = std::move(ifupdown.text);
    for (const auto& [name, path] : folderFiles(folders.networkManager))
        if (auto file = ReadStateFile(path, kMaxConfigFile))
            c.networkManager_.push_back(std::move(file->bytes));
    // One file per name, the first folder's, in name order; a link to /dev/null masks a name.
    std::map<std::string, std::string> networkFiles;
    // emplace keeps the entry already there, so the folders must be walked in order of precedence.
    // A winning file that later cannot be read is skipped, yet still hides its namesakes in later
    // folders.
    for (const auto& folder : folders.networkd)
        for (const auto& [name, path] : folderFiles(folder))
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".network") == 0)
                networkFiles.emplace(name, path);
    struct stat st {};
    if (::stat(folders.networkdService.c_str(), &st) == 0)
        for (const auto& [name, path] : networkFiles)
            if (auto file = ReadStateFile(path, kMaxConfigFile))
                c.networkd_.push_back(std::move(file->bytes));
    if (::stat(folders.dhcpcdService.c_str(), &st) == 0) {
        const auto conf = ReadStateFile(folders.dhcpcdConf, kMaxConfigFile);
        // An empty string, unlike an unset optional, means that dhcpcd is enabled with its
        // defaults, so configuredBy still asks its parser.
        c.dhcpcd_ = conf ? conf->bytes : std::string();
    }
    return c;
}

DhcpConfiguredBy SystemDhcpConfig::configuredBy(const std::string& interfaceName) const
{
    if (IfupdownUsesDhcp(ifupdown_, interfaceName))
        return DhcpConfiguredBy::Ifupdown;
    for (const auto& keyfile : networkManager_)
        if (NetworkManagerKeyfileUsesDhcp(keyfile, interfaceName))
            return DhcpConfiguredBy::NetworkManager;
    for (const auto& file : networkd_) {
        const int dhcp = NetworkdFileUsesDhcp(file, interfaceName);
        if (dhcp >= 0) {
            if (dhcp == 1)
                return DhcpConfiguredBy::Networkd;
            // A match without DHCP ends only the networkd search; dhcpcd is still asked below.
            break; // the first file that matches decides
        }
    }
    if (dhcpcd_ && DhcpcdConfUsesDhcp(*dhcpcd_, interfaceName))
        return DhcpConfiguredBy::Dhcpcd;
    return DhcpConfiguredBy::None;
}

} // namespace platform
