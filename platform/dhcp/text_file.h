#pragma once
// Reads a client's state file whole, up to a bound, so a hostile or runaway file cannot exhaust
// memory. A missing or unreadable file reads as empty.

#include <cstddef>
#include <string>

namespace platform {

std::string ReadTextFile(const std::string& path, std::size_t maxBytes = 4u << 20);

} // namespace platform
