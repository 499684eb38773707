/*
 * Splits the target path into a folder and a file name, opens the folder, has the file replaced
 * relative to that descriptor, and turns an error number into a message.
 */
#include "app/metrics_file.h"

#include "platform/core/unique_fd.h"
#include "platform/files/user_folder.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

std::string WriteMetricsFile(const std::string& path, const std::string& text)
{
    const std::size_t slash = path.rfind('/');
    // Without a slash the current folder is used; "/m.prom" gives "/", since cutting at position 0
    // would leave an empty folder name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int err = fd.valid() ? 0 : errno;
    // The collector reads it as another user: 0644, less what the umask takes away.
    if (!err)
        err = platform::ReplaceFileAt(fd.get(), name, text, 0644);
    if (!err)
        return {};
    return "cannot write the metrics to " + path + ": " + std::strerror(err);
}
