#pragma once
// A folder of `nobody` that stands for a user's home while root works in it, as under sudo -E:
// "home" (0700, nobody's) in a temporary folder of root's that everyone may enter. Only root can
// make it; `made()` says whether it was.

#include "tests/registry/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace nk_test {

constexpr uid_t kNobody = 65534;

class UsersHome {
public:
    UsersHome()
    {
        made_ = ::geteuid() == 0 && ::chmod(top_.path().c_str(), 0755) == 0 && ::mkdir(home.c_str(), 0700) == 0
             && ::chown(home.c_str(), kNobody, kNobody) == 0;
    }
    bool made() const { return made_; }
    // A path beside the home, in root's folder.
    std::string beside(const std::string& name) const { return top_.file(name); }

private:
    TempDir top_;
    bool made_ = false;

public:
    const std::string home = top_.file("home");
};

} // namespace nk_test
