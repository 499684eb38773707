/*
 * Sends one plain HTTP GET over IPv4 and classifies what comes back. CheckHttp parses the address,
 * looks up the host unless it is already numeric, connects, sends the request and reads on a
 * non-blocking socket, with one deadline for the socket steps. While reading, it hands the whole
 * answer so far to JudgeHttpAnswer, where Silent also means "not settled yet" and keeps the loop
 * going. A last call adds whether the peer closed, which can settle a 200 that declares no body
 * length.
 */
#include "platform/probes/http_check.h"

#include "platform/core/unique_fd.h"
#include "platform/probes/dns_probe.h"
#include "platform/probes/tcp_handshake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

bool Digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `text`, cut off where the reading stopped, can still become a status line.
bool StatusLinePrefix(std::string_view text)
{
    constexpr std::string_view pattern = "HTTP/1.D DDD"; // D: a digit
    for (std::size_t i = 0; i < std::min(text.size(), pattern.size()); ++i)
        if (pattern[i] == 'D' ? !Digits(text.substr(i, 1)) : text[i] != pattern[i])
            return false;
    // Text longer than the twelve pattern characters needs a space next, before the reason:
    // "HTTP/1.1 2" and "HTTP/1.1 200 O" may go on, "HTTP/1.1 2000" may not.
    return text.size() <= pattern.size() || text[pattern.size()] == ' ';
}

// "HTTP/1.x NNN[ reason]": the code, or none for anything else.
std::optional<int> StatusOf(std::string_view line)
{
    // The length test comes first because the fixed positions rely on it: version digit at 7,
    // space at 8, code at 9 to 11.
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !Digits(line.substr(7, 1)) || line[8] != ' ' ||
        !Digits(line.substr(9, 3)) || (line.size() > 12 && line[12] != ' '))
        return std::nullopt;
    int code = 0;
    std::from_chars(line.data() + 9, line.data() + 12, code);
    return code;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// A header's value in the block between the status line and the blank line, trimmed; none when absent.
std::optional<std::string> Header(std::string_view headers, std::string_view name)
{
    // With the colon included, a longer header name that merely starts the same does not match.
    // The first matching line wins.
    const std::string wanted = Lower(name) + ":";
    for (std::size_t at = 0; at < headers.size();) {
        std::size_t end = headers.find('\n', at);
        if (end == std::string_view::npos)
            end = headers.size();
        const std::string_view line = headers.substr(at, end - at);
        if (line.size() >= wanted.size() && Lower(line.substr(0, wanted.size())) == wanted) {
            std::string_view value = line.substr(wanted.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            return std::string(value);
        }
        at = end + 1;
    }
    return std::nullopt;
}

// A 200 is the expected answer only without a body. `lineEnd`: where the status line's CRLF starts.
HttpVerdict JudgeOk(std::string_view bytes, std::size_t lineEnd, bool closed, bool capped)
{
    // The search starts on the status line's own CRLF, so a response without headers is found
    // complete too: end then equals lineEnd and the header block is empty.
    const std::size_t end = bytes.find("\r\n\r\n", lineEnd);
    if (end == std::string_view::npos)
        return closed || capped ? HttpVerdict::Other : HttpVerdict::Silent; // headers without end
    const std::string_view headers = bytes.substr(lineEnd + 2, end + 2 - (lineEnd + 2));
    const std::string_view body = bytes.substr(end + 4);
    // A declared length decides at once, ahead of any Transfer-Encoding and without waiting for
    // body bytes or the close.
    if (const auto length = Header(headers, "Content-Length"))
        return *length == "0" && body.empty() ? HttpVerdict::Expected : HttpVerdict::Other;
    if (const auto coding = Header(headers, "Transfer-Encoding"); coding && Lower(*coding) == "chunked") {
        // The last chunk may come a few bytes at a time: "0", then "\r\n".
        constexpr std::string_view last = "0\r\n";
        // An empty body, "0" and "0\r" are still open, so reading goes on; a lone "5" starts a
        // chunk with content and falls through to Other.
        if (body.size() < last.size() && last.substr(0, body.size()) == body)
            return closed || capped ? HttpVerdict::Other : HttpVerdict::Silent;
        return body.substr(0, last.size()) == last ? HttpVerdict::Expected : HttpVerdict::Other;
    }
    if (!body.empty())
        return HttpVerdict::Other;
    return closed ? HttpVerdict::Expected : HttpVerdict::Silent; // the end of the body is the close
}

bool Printable(std::string_view text)
{
    // The cast lets bytes from 0x80 up pass, while CR, LF and space fail. CheckHttp pastes the
    // path and host into its request and depends on this to keep the request's lines intact.
    return std::none_of(text.begin(), text.end(), [](char c) { return (unsigned char)c <= 0x20 || c == 0x7F; });
}

// Waits for `events` on fd until the deadline: true when they came.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // Worked out afresh each round, so interrupted polls do not stretch the wait.
        const int left = MillisecondsUntil(deadline);
        if (left == 0)
            return false;
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        // An error or hang-up on fd also gives true; callers learn the real outcome from
        // getsockopt, send or recv.
        return ready > 0;
    }
}

} // namespace

std::optional<HttpAddress> ParseHttpAddress(std::string_view url)
{
    constexpr std::string_view scheme = "http://";
    if (url.size() <= scheme.size() || Lower(url.substr(0, scheme.size())) != scheme || url.size() > 2048 ||
        !Printable(url))
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    HttpAddress address;
    if (slash != std::string_view::npos)
        address.path = std::string(rest.substr(slash));
    if (address.path.find('#') != std::string::npos || authority.find('@') != std::string_view::npos ||
        authority.empty())
        return std::nullopt;
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        unsigned value = 0;
        // Digits refuses an empty port or a sign, and five digits cannot overflow the value:
        // "99999" parses and then fails the range test.
        if (!Digits(port) || port.size() > 5 ||
            std::from_chars(port.data(), port.data() + port.size(), value).ec != std::errc() || value == 0 ||
            value > 65535)
            return std::nullopt;
        address.port = std::uint16_t(value);
        authority = authority.substr(0, colon);
    }
    // The host is tested again once the port is cut off: ":80" leaves nothing, and "[::1]:80"
    // leaves a bracketed IPv6 literal, which the IPv4 socket could not use.
    if (authority.empty() || authority.find_first_of("[]") != std::string_view::npos)
        return std::nullopt;
    address.host = Lower(authority);
    return address;
}

HttpAnswer JudgeHttpAnswer(std::string_view bytes, bool closed)
{
    // Reading stops at the cap, so a status line, header block or last chunk still cut off there
    // counts as Other instead of waiting for more.
    const bool capped = bytes.size() >= HttpAnswerCap;
    if (bytes.empty())
        return {HttpVerdict::Silent, -1};
    const std::size_t lineEnd = bytes.find("\r\n");
    if (lineEnd == std::string_view::npos) {
        // Cut off inside the status line: silence if it could still become one.
        const bool mayBe = !closed && !capped && StatusLinePrefix(bytes);
        return {mayBe ? HttpVerdict::Silent : HttpVerdict::Other, -1};
    }
    const auto status = StatusOf(bytes.substr(0, lineEnd));
    if (!status)
        return {HttpVerdict::Other, -1};
    // Redirects and 204 are settled by the status line alone, so reading ends once its CRLF is in;
    // only a 200 needs the headers as well.
    if (*status >= 300 && *status < 400)
        return {HttpVerdict::Redirect, *status};
    if (*status == 204)
        return {HttpVerdict::Expected, *status};
    if (*status == 200)
        return {JudgeOk(bytes, lineEnd, closed, capped), *status};
    return {HttpVerdict::Other, *status};
}

HttpAnswer CheckHttp(const std::string& url, int timeoutMs)
{
    const auto address = ParseHttpAddress(url);
    if (!address)
        return {};
    // Taken before the look-up, so time spent resolving is lost to the connection, the request and
    // the answer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    in_addr to{};
    if (::inet_pton(AF_INET, address->host.c_str(), &to) != 1) {
        const NameAnswer found = ResolveWithin(address->host, timeoutMs);
        if (found.status != NameStatus::Resolves || found.address == 0)
            return {HttpVerdict::Silent, -1};
        to.s_addr = found.address;
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return {HttpVerdict::Silent, -1};
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(address->port);
    peer.sin_addr = to;
    // A non-blocking connect normally reports EINPROGRESS; the attempt then continues and is
    // waited for below.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS)
        return {HttpVerdict::Silent, -1};
    int error = 0;
    socklen_t length = sizeof error;
    // Becoming writable only says that the attempt is over; SO_ERROR tells whether it succeeded.
    if (!WaitFor(fd.get(), POLLOUT, deadline) || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0)
        return {HttpVerdict::Silent, -1};
    // The port is named only when it is not 80, as in "example.com:8080".
    const std::string host = address->port == 80 ? address->host : address->host + ":" + std::to_string(address->port);
    const std::string request = "GET " + address->path + " HTTP/1.1\r\nHost: " + host +
                                "\r\nUser-Agent: netkestrel\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    for (std::size_t sent = 0; sent < request.size();) {
        if (!WaitFor(fd.get(), POLLOUT, deadline))
            return {HttpVerdict::Silent, -1};
        // Without MSG_NOSIGNAL, a peer that has already closed would raise SIGPIPE, which by
        // default ends the process. A short send just moves the offset on.
        const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return {HttpVerdict::Silent, -1};
        sent += std::size_t(n);
    }
    std::string answer;
    bool closed = false;
    // Read until the answer settles, the peer closes, the cap or the deadline: a slow drip ends there.
    while (answer.size() < HttpAnswerCap && JudgeHttpAnswer(answer, false).verdict == HttpVerdict::Silent) {
        if (!WaitFor(fd.get(), POLLIN, deadline))
            break;
        char buffer[4096];
        // Limiting the read to the room left keeps the answer from growing past HttpAnswerCap.
        const ssize_t n = ::recv(fd.get(), buffer, std::min(sizeof buffer, HttpAnswerCap - answer.size()), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A receive error such as a reset ends the answer just as an orderly close does.
        if (n <= 0) {
            closed = true;
            break;
        }
        answer.append(buffer, std::size_t(n));
    }
    // After a time-out closed is still false, so a 200 with neither length nor body stays Silent;
    // the same bytes followed by a close are Expected.
    return JudgeHttpAnswer(answer, closed);
}

} // namespace platform
