#pragma once
// What only root can have put in place or changed: what a program with more rights than its
// caller may run, load or take options from.

#include "platform/core/unique_fd.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The canonical path of a regular file owned by root and writable by no one else, in folders up
// to / that are root's and writable by no one else; nothing otherwise, also for a missing file.
std::optional<std::string> RootOnlyFile(const std::string& path);
// Whether a folder and every folder above it are root's and writable by no one else.
bool RootOnlyFolder(const std::string& path);

// The parts of an absolute path, in order; none for a relative path or one holding "." or "..",
// which a walk that follows no link cannot take.
std::optional<std::vector<std::string>> PathParts(const std::string& absolutePath);
// Opens the part `name` of the folder `at` as itself, never through a link (O_PATH | O_NOFOLLOW,
// so a link opens as the link), and gives its status; invalid, with errno set, when it cannot.
UniqueFd OpenPartNoFollow(int at, const std::string& name, struct stat& st);

enum class PathKind { File, Folder };
// Walks an absolute path from / without following any link, each step root's and writable by no
// one else, the last one a regular file or a folder as asked. Its status on success.
std::optional<struct stat> WalkRootOnly(const std::string& absolutePath, PathKind kind);

// True when the program was started with more rights than its caller (a file capability, or
// set-user-ID), so that its environment and arguments are the caller's to choose.
bool StartedWithRaisedPrivileges();

} // namespace platform
