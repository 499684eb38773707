#pragma once
// The one DNS message the probes send, and the one check made of what comes back: a reply to
// our query, whatever its answer. Nothing else of a reply is read.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A recursive query for the A records of `name`, or for the root's NS when `name` is "" or
// cannot be written as a DNS name (an empty label, a label over 63 bytes, over 255 in all).
std::string DnsQueryMessage(std::uint16_t id, const std::string& name);

// A response (QR set) with our identifier: the server works, whatever its response code.
bool IsDnsReplyTo(std::string_view datagram, std::uint16_t id);

} // namespace platform
