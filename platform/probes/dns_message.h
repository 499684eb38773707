#pragma once
// The one DNS message the probes send, and what is read of what comes back: whether it is a
// reply to our query, and its response code. Nothing else of a reply is read.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A recursive query for the A records of `name`, or for the root's NS when `name` is "" or
// cannot be written as a DNS name (an empty label, a label over 63 bytes, over 255 in all).
std::string DnsQueryMessage(std::uint16_t id, const std::string& name);

// The RCODE (0 NOERROR, 2 SERVFAIL, 3 NXDOMAIN, 5 REFUSED ...) of a response (QR set) with our
// identifier; -1 for anything else.
int DnsReplyCode(std::string_view datagram, std::uint16_t id);

} // namespace platform
