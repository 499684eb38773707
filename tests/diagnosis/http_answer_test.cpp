// How a connectivity check's answer is judged, from the bytes that came in time: the expected
// empty answer, a redirect, a sign-in page's own page, and what a hostile or broken peer sends.

#include "platform/probes/http_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::HttpVerdict;
using platform::JudgeHttpAnswer;

// Rows pair the bytes received so far with whether the peer has closed, because the same bytes can
// be judged differently. A 204 or a 307 is decided as soon as its status line has its CRLF. A 200
// stays open until its length, its chunks, a body byte or the close shows whether the body is
// empty. Without a complete status line the status is -1: short input is Silent, and input that
// cannot be an HTTP/1.x status line is Other.
TEST(HttpAnswer, IsJudgedByStatusAndBody)
{
    // The status line is 17 bytes, so this is the cap plus 17 with no blank line to end the
    // headers. Reaching the cap turns the wait into Other, whereas the short open row with
    // "Server: x" is still Silent.
    const std::string endless = "HTTP/1.1 200 OK\r\n" + std::string(platform::HttpAnswerCap, 'X');
    // Here the blank line has come, so the filler counts as body; a 200 with body bytes is Other
    // even while the connection is open.
    const std::string huge = "HTTP/1.1 200 OK\r\n\r\n" + std::string(platform::HttpAnswerCap, '<');
    const struct {
        const char* name;
        std::string bytes;
        // False means more bytes could still come. "HTTP/1.1 200 OK\r\nServer: x" is Silent while
        // open and Other once closed.
        bool closed;
        HttpVerdict verdict;
        // The status as read from the line, or -1 when no valid status line was found.
        int status;
    } cases[] = {
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", true, HttpVerdict::Expected, 204},
        {"no content, still open", "HTTP/1.1 204 No Content\r\nServer: x\r\n", false, HttpVerdict::Expected, 204},
        {"empty 200 by length", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, HttpVerdict::Expected, 200},
        {"empty 200 by close", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", true, HttpVerdict::Expected, 200},
        {"empty chunked 200", "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n0\r\n\r\n", false,
         HttpVerdict::Expected, 200},
        {"empty chunked 200, its last chunk still coming", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0",
         false, HttpVerdict::Silent, 200},
        {"empty chunked 200, the last chunk's line end split", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r",
         false, HttpVerdict::Silent, 200},
        {"empty chunked 200 cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0", true,
         HttpVerdict::Other, 200},
        {"chunked page", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<html\r\n", false,
         HttpVerdict::Other, 200},
        {"a page", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<html", true, HttpVerdict::Other, 200},
        {"a page announced, not yet come", "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n", false, HttpVerdict::Other,
         200},
        {"a page without length", "HTTP/1.1 200 OK\r\n\r\nWelcome", false, HttpVerdict::Other, 200},
        {"found", "HTTP/1.1 302 Found\r\nLocation: http://portal.lab/login\r\n\r\n", true, HttpVerdict::Redirect, 302},
        {"moved, headers cut off", "HTTP/1.1 301 Moved", false, HttpVerdict::Silent, -1},
        {"temporary redirect", "HTTP/1.1 307 Temporary Redirect\r\n", false, HttpVerdict::Redirect, 307},
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", true, HttpVerdict::Other, 404},
        {"server error", "HTTP/1.1 511 Network Authentication Required\r\n\r\n", true, HttpVerdict::Other, 511},
        {"nothing", "", true, HttpVerdict::Silent, -1},
        {"nothing yet", "", false, HttpVerdict::Silent, -1},
        {"slow drip in the status line", "HTTP/1.", false, HttpVerdict::Silent, -1},
        {"slow drip in the reason", "HTTP/1.1 200 O", false, HttpVerdict::Silent, -1},
        {"slow drip in the headers", "HTTP/1.1 200 OK\r\nServer: x", false, HttpVerdict::Silent, 200},
        {"cut off in the headers", "HTTP/1.1 200 OK\r\nServer: x", true, HttpVerdict::Other, 200},
        {"endless headers", endless, false, HttpVerdict::Other, 200},
        {"huge body", huge, false, HttpVerdict::Other, 200},
        {"bad status line", "HTTP/1.1 2OO OK\r\n\r\n", true, HttpVerdict::Other, -1},
        {"no HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n", false, HttpVerdict::Other, -1},
        {"HTTP/2 preface", "HTTP/2 200\r\n\r\n", true, HttpVerdict::Other, -1},
        {"garbage without line end", std::string(platform::HttpAnswerCap, '\x01'), false, HttpVerdict::Other, -1},
        {"status of four digits", "HTTP/1.1 2040 x\r\n\r\n", true, HttpVerdict::Other, -1},
        {"bare line feeds", "HTTP/1.1 204 No Content\n\n", true, HttpVerdict::Other, -1},
    };
    for (const auto& c : cases) {
        // Verdict and status come from one call, so a row checks that they fit together.
        const platform::HttpAnswer answer = JudgeHttpAnswer(c.bytes, c.closed);
        // Compared as numbers, so that a failure prints both values; the row's name tells which
        // input it was.
        EXPECT_EQ(int(answer.verdict), int(c.verdict)) << c.name;
        // A Silent answer can still carry a status: 200 where the status line came whole and the
        // rest did not, -1 where even that line is missing.
        EXPECT_EQ(answer.status, c.verdict == HttpVerdict::Silent && c.status < 0 ? -1 : c.status) << c.name;
    }
}

// Accepted rows show what is filled in: port 80 and path "/" when left out, the host in lower
// case, the query kept as part of the path. Refused rows cover another scheme, a user name, a
// space, a CR LF that would add a header line to the request, ports outside 1 to 65535, an empty
// host, a bracketed IPv6 address and a fragment.
TEST(HttpAddress, TakesOnlyPlainHttpAddresses)
{
    const struct {
        const char* url;
        // When false, the three fields after it are placeholders that the loop does not compare.
        bool valid;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://check.lab/generate_204", true, "check.lab", 80, "/generate_204"},
        {"HTTP://Check.Lab", true, "check.lab", 80, "/"},
        {"http://198.18.1.1:8080/x?y=1", true, "198.18.1.1", 8080, "/x?y=1"},
        {"https://check.lab/", false, "", 0, ""},
        {"http://user@check.lab/", false, "", 0, ""},
        {"http://check.lab/a b", false, "", 0, ""},
        {"http://check.lab/\r\nX-Injected: 1", false, "", 0, ""},
        {"http://check.lab:0/", false, "", 0, ""},
        {"http://check.lab:65536/", false, "", 0, ""},
        {"http://check.lab:/", false, "", 0, ""},
        {"http:///path", false, "", 0, ""},
        {"http://[::1]/", false, "", 0, ""},
        {"http://check.lab/#top", false, "", 0, ""},
        {"check.lab", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = platform::ParseHttpAddress(c.url);
        // ASSERT leaves the test at the first wrong acceptance or refusal, since the comparisons
        // below mean something only for an address that should parse.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.url;
        // Past the assertion, an empty result is a row that expects refusal, and there is nothing
        // to dereference.
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->host, c.host) << c.url;
        EXPECT_EQ(parsed->port, c.port) << c.url;
        EXPECT_EQ(parsed->path, c.path) << c.url;
    }
}

} // namespace
