#pragma once
// Fills a file system to the last byte, for tests of a full disk.

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace nk_test {

// Writes `path` until the file system refuses another byte; true when it refused for lack of space.
inline bool FillUp(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

} // namespace nk_test
