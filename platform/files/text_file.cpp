/*
 * Reads a small file whole through a descriptor opened by path or relative to a folder. Both ways
 * end in readOpened, which checks and reads that one descriptor. ReadTextFile drops the timestamp
 * and turns a failure into an empty string, so its callers cannot tell an empty file from an
 * unreadable one.
 */
#include "platform/files/text_file.h"

#include "platform/core/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// /proc files report a size of 0, so the size is only a first check: the read itself stops one
// byte past the bound and a file found longer is refused.
std::optional<StateFile> readOpened(const UniqueFd& fd, std::size_t maxBytes)
{
    struct stat st {};
    // Checked on the open descriptor, not the path: a file swapped in under the same name
    // afterwards is not the one read.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > maxBytes)
        return std::nullopt;
    StateFile file;
    file.modified = st.st_mtim.tv_sec;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return file;
        // Tested before the append, so the result never outgrows the bound; exactly maxBytes still
        // passes.
        if (file.bytes.size() + static_cast<std::size_t>(n) > maxBytes)
            return std::nullopt;
        file.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Without O_NONBLOCK, opening a FIFO that has no writer would hang before the regular-file check
// could refuse it.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

} // namespace

std::optional<StateFile> ReadStateFile(const std::string& path, std::size_t maxBytes, FinalLink link)
{
    const int flags = kOpenFlags | (link == FinalLink::Refused ? O_NOFOLLOW : 0);
    return readOpened(UniqueFd(::open(path.c_str(), flags)), maxBytes);
}

std::optional<StateFile> ReadStateFileAt(int folderFd, const std::string& name, std::size_t maxBytes)
{
    return readOpened(UniqueFd(::openat(folderFd, name.c_str(), kOpenFlags | O_NOFOLLOW)), maxBytes);
}

std::string ReadTextFile(const std::string& path, std::size_t maxBytes, FinalLink link)
{
    auto file = ReadStateFile(path, maxBytes, link);
    return file ? std::move(file->bytes) : std::string();
}

} // namespace platform
