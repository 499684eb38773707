#pragma once
// Adapters whose client our own Release stopped. Renew starts that client again, also after the
// program ended and started anew, so each is kept as a file of the program's private runtime folder
// (root's /run/netkestrel when root released it), named for the network namespace and interface:
// only the program's own user can have written it, never a place a user may write for root.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ReleasedClient {
    std::string driver;            // the name of the driver that manages it
    std::vector<std::string> argv; // its command line when our release stopped it
};

class ReleasedAdapters {
public:
    // `runtimeDir` as PrivateRuntimeFolder takes it. Without a usable folder the records are kept
    // in memory only, for this run.
    explicit ReleasedAdapters(std::string runtimeDir) : runtimeDir_(std::move(runtimeDir)) {}

    void remember(const std::string& interfaceName, const ReleasedClient& client);
    std::optional<ReleasedClient> recall(const std::string& interfaceName);
    void forget(const std::string& interfaceName);

private:
    std::string path(const std::string& interfaceName, bool create); // empty without a private folder

    std::string runtimeDir_;
    std::string folder_;
    std::map<std::string, ReleasedClient> known_;
};

// A file name part for interface names, which may hold any byte but '/' and NUL.
std::string FileNamePart(const std::string& interfaceName);

} // namespace platform
