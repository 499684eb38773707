// Proof that a plugin of the attacker's was loaded: a file "<plugin>.loaded" beside it, named
// from the object's own path because the program may have cleared the environment. It holds the
// capability lines of /proc/self/status, so a test can tell what the plugin ran with.
#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

void markLoaded()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&markLoaded), &info) || !info.dli_fname)
        return;
    const std::string marker = std::string(info.dli_fname) + ".loaded";
    std::ifstream status("/proc/self/status");
    std::ofstream out(marker);
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Cap"))
            out << line << '\n';
}

[[gnu::constructor]] void onLoad() { markLoaded(); }

} // namespace
