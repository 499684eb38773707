#pragma once
// One plain HTTP request to a connectivity-check address, as small as it can be: a GET with
// "Connection: close", one connection, a deadline for the whole exchange and a cap on the bytes
// read. The answer comes from whatever sits on the path, a sign-in page's interceptor included,
// so it is judged from what arrived in time and never followed anywhere.

#include "platform/core/win_types.h"
#include "platform/probes/network_probes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Bytes read of an answer at most: a check's answer is empty, a sign-in page's is all the proof
// needed without its end.
constexpr std::size_t HttpAnswerCap = 16 * 1024;

// "http://host[:port][/path]": what a request needs. No user info, no https, no fragment.
struct HttpAddress {
    std::string host;
    std::uint16_t port = 80;
    std::string path = "/";
};
std::optional<HttpAddress> ParseHttpAddress(std::string_view url);

// How an answer reads: its bytes as they came (at most the cap), and whether the peer closed the
// connection after them (else the deadline or the cap ended the reading).
HttpAnswer JudgeHttpAnswer(std::string_view bytes, bool closed);

// The request itself; a name is looked up within the same time-out.
HttpAnswer CheckHttp(const std::string& url, int timeoutMs);

} // namespace platform
