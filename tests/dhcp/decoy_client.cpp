// A user's program that calls itself a DHCP client. The lab tests start copies of it as nobody,
// with a command line like dhclient's; it only waits. Should it ever run with root's rights, it
// leaves a marker beside itself (<its path>.ran-as-root) with its arguments, and ends.

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>

int main(int argc, char** argv)
{
    if (::getuid() != 0 && ::geteuid() != 0) {
        ::pause();
        return 0;
    }
    char self[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += std::string(i ? " " : "") + argv[i];
    line += "\n";
    const int fd = ::open((std::string(self) + ".ran-as-root").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
    return 0;
}
