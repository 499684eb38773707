#pragma once
// Whether only root can change a file: what a program with more rights than its caller may run,
// load or take options from.

#include <string>

namespace platform {

// True when `path` names a regular file that root owns, and the file and every folder above it
// (links resolved) are owned by root and writable by no one else.
bool RootControlledFile(const std::string& path);

// True when the program was started with more rights than its caller (a file capability, or
// set-user-ID), so that its environment and arguments are the caller's to choose.
bool StartedWithRaisedPrivileges();

} // namespace platform
