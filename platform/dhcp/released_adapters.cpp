#include "platform/dhcp/released_adapters.h"

#include "platform/files/runtime_folder.h"
#include "platform/files/text_file.h"
#include "platform/processes/process_table.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr const char* kFormat = "netkestrel-released-1";
constexpr std::size_t kMaxRecord = 64u << 10;

// The fields NUL-separated, as /proc/PID/cmdline holds a command line; the interface's own name
// is kept too, since distinct names can share a file name part.
std::string encode(const std::string& interfaceName, const ReleasedClient& client)
{
    std::string bytes = std::string(kFormat) + '\0' + interfaceName + '\0' + client.driver + '\0';
    for (const auto& a : client.argv)
        bytes += a + '\0';
    return bytes;
}

std::optional<ReleasedClient> decode(const std::string& interfaceName, const std::string& bytes)
{
    std::vector<std::string> fields = SplitCommandLine(bytes);
    if (fields.size() < 4 || fields[0] != kFormat || fields[1] != interfaceName || fields[2].empty())
        return std::nullopt;
    return ReleasedClient{fields[2], std::vector<std::string>(fields.begin() + 3, fields.end())};
}

} // namespace

std::string FileNamePart(const std::string& interfaceName)
{
    std::string part = interfaceName;
    for (char& ch : part)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '.')
            ch = '_';
    return part;
}

std::string ReleasedAdapters::path(const std::string& interfaceName, bool create)
{
    // Checked (and made) once: a snapshot of many adapters asks for each. Looking up makes no
    // folder: where there is none, nothing was released.
    struct stat st {};
    if (folder_.empty() && (create || ::lstat(RuntimeFolderPath(runtimeDir_).c_str(), &st) == 0))
        folder_ = PrivateRuntimeFolder(runtimeDir_);
    if (folder_.empty())
        return {};
    return folder_ + "/released-" + NetworkNamespaceTag() + "-" + FileNamePart(interfaceName);
}

void ReleasedAdapters::remember(const std::string& interfaceName, const ReleasedClient& client)
{
    known_[interfaceName] = client;
    const std::string file = path(interfaceName, true);
    if (file.empty())
        return;
    // Written aside and renamed into place, so a reader never meets half a record.
    const std::string next = file + ".new";
    const mode_t old = ::umask(077);
    bool written = false;
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        const std::string bytes = encode(interfaceName, client);
        written = static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush());
    }
    ::umask(old);
    if (!written || std::rename(next.c_str(), file.c_str()) != 0)
        std::remove(next.c_str());
}

std::optional<ReleasedClient> ReleasedAdapters::recall(const std::string& interfaceName)
{
    if (const auto it = known_.find(interfaceName); it != known_.end())
        return it->second;
    const std::string file = path(interfaceName, false);
    if (file.empty())
        return std::nullopt;
    const auto record = ReadStateFile(file, kMaxRecord);
    return record ? decode(interfaceName, record->bytes) : std::nullopt;
}

void ReleasedAdapters::forget(const std::string& interfaceName)
{
    known_.erase(interfaceName);
    const std::string file = path(interfaceName, false);
    if (!file.empty())
        std::remove(file.c_str());
}

} // namespace platform
