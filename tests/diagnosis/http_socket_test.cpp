// The HTTP check against servers of this test on the loop-back: one request, no redirect
// followed, and the verdict of each answer, hostile ones too (endless headers, a huge body, a slow
// drip, a status line that is none), which end at the time-out or the cap.

#include "platform/core/unique_fd.h"
#include "platform/probes/http_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::HttpVerdict;
using platform::UniqueFd;

// Accepts connections on 127.0.0.1 until it is gone, each answered by `serve` after the request's
// head came; counts them and keeps the last request.
class Server {
public:
    using Serve = std::function<void(int fd, const std::atomic<bool>& stop)>;
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // writes back. On failure port_ stays 0 and no thread starts, so a test must check port()
    // before it uses url().
    explicit Server(Serve serve) : serve_(std::move(serve))
    {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listener_.get(), 4) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&at), &length) != 0)
            return;
        port_ = ntohs(at.sin_port);
        // Started last, when the members are initialised and the port is known. The thread holds
        // `this`, so the object must stay where it is until the destructor has joined.
        thread_ = std::thread([this] { run(); });
    }
    // The join keeps the thread from outliving the members it uses. It returns only if the running
    // Serve does, so a Serve that loops or waits has to watch `stop`. After a failed constructor
    // there is no thread, and joining one would throw.
    ~Server()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::string url(const std::string& path = "/check") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    std::string request() const { return request_; }

private:
    // Serves one connection at a time on the server's thread. While no peer comes, the 20 ms poll
    // brings the loop back to look at stop_; a blocking accept would hold up the destructor.
    void run()
    {
        while (!stop_) {
            pollfd wait{listener_.get(), POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer.valid())
                continue;
            ++connections_;
            std::string head;
            char buffer[1024];
            // Reads until the blank line that ends the request's head. The size is tested before
            // the read, so the head can pass 8192 by up to 1023 bytes: 8191 held plus 1024 read
            // makes 9215.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
                const ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, 0);
                // 0 means that the peer closed, a negative value an error; what came until then is
                // still stored and served.
                if (n <= 0)
                    break;
                head.append(buffer, std::size_t(n));
            }
            // Stored before serve_ answers, because tests read request() once they have the
            // answer.
            request_ = head;
            // The connection stays open while this runs; it ends with `peer` at the end of the
            // iteration, so returning is how a Serve closes.
            serve_(peer.get(), stop_);
        }
    }
    Serve serve_;
    UniqueFd listener_;
    int port_ = 0;
    std::thread thread_;
    // Set by the test's thread and read by the server's, as is connections_ the other way round,
    // hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::string request_;
};

// MSG_NOSIGNAL turns a write to a peer that has gone into an error instead of a SIGPIPE, which
// would end the whole test program. The result is dropped, since a check may hang up before it has
// read everything.
void Send(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

Server::Serve Answer(std::string bytes)
{
    // Captured by value: the lambda runs later on the server's thread, when the parameter is gone.
    return [bytes](int fd, const std::atomic<bool>&) { Send(fd, bytes); };
}

// Sends `chunk` again and again while the peer reads, until the test ends or the peer goes.
Server::Serve Endless(std::string head, std::string chunk, std::chrono::milliseconds pause)
{
    return [head, chunk, pause](int fd, const std::atomic<bool>& stop) {
        Send(fd, head);
        // MSG_DONTWAIT makes a full send buffer return -1 and so end the loop. A blocking send to
        // a peer that stopped reading would keep the thread from seeing `stop`, and the destructor
        // from joining.
        while (!stop && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != -1)
            std::this_thread::sleep_for(pause);
    };
}

TEST(HttpCheck, TheExpectedAnswerPasses)
{
    Server server(Answer("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"));
    ASSERT_NE(server.port(), 0);
    const platform::HttpAnswer answer = platform::CheckHttp(server.url("/generate_204"), 2000);
    EXPECT_EQ(answer.verdict, HttpVerdict::Expected);
    EXPECT_EQ(answer.status, 204);
    const std::string request = server.request();
    // rfind with position 0 can match only at the start, so this tests that the request begins
    // with this line.
    EXPECT_EQ(request.rfind("GET /generate_204 HTTP/1.1\r\n", 0), 0u) << request;
    // The CR LF on both sides makes it a whole header line; the port has to be in it.
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nConnection: close\r\n"), std::string::npos);
}

TEST(HttpCheck, ARedirectIsReportedNeverFollowed)
{
    Server server(Answer("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/login\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_NE(server.port(), 0);
    const platform::HttpAnswer answer = platform::CheckHttp(server.url(), 2000);
    EXPECT_EQ(answer.verdict, HttpVerdict::Redirect);
    EXPECT_EQ(answer.status, 302);
    // One connection for the whole check: the 302 is reported from the first request and this
    // server is not asked again.
    EXPECT_EQ(server.connections(), 1);
}

// Sends `pieces` one at a time with a pause between them, then closes.
Server::Serve Drip(std::vector<std::string> pieces, std::chrono::milliseconds pause)
{
    return [pieces, pause](int fd, const std::atomic<bool>& stop) {
        for (const std::string& piece : pieces) {
            // Looked at before each piece, so the destructor waits for one pause at most, not for
            // the rest of the list.
            if (stop)
                return;
            Send(fd, piece);
            std::this_thread::sleep_for(pause);
        }
    };
}

// The endless headers and the huge body send without pause until the cap gives Other. The slow
// drip's single bytes complete no header line, so the time-out ends it as Silent. In the chunked
// case the last chunk comes as "0", CR LF, CR LF in separate sends, and the check has to keep
// waiting until the final piece.
TEST(HttpCheck, EachAnswerGetsItsVerdict)
{
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        Server::Serve serve;
        HttpVerdict verdict;
    } cases[] = {
        {"endless headers", Endless("HTTP/1.1 200 OK\r\n", "X-Pad: aaaaaaaaaaaaaaaaaaaaaaaa\r\n", 0ms),
         HttpVerdict::Other},
        {"huge body", Endless("HTTP/1.1 200 OK\r\n\r\n", std::string(4096, '<'), 0ms), HttpVerdict::Other},
        {"slow drip", Endless("HTTP/1.1 200 OK\r\n", "X", 50ms), HttpVerdict::Silent},
        {"bad status line", Answer("HTTP/1.1 OK 200\r\n\r\n"), HttpVerdict::Other},
        {"silence", [](int, const std::atomic<bool>& stop) { while (!stop) std::this_thread::sleep_for(10ms); },
         HttpVerdict::Silent},
        {"closed at once", [](int, const std::atomic<bool>&) {}, HttpVerdict::Silent},
        {"empty chunked body in drops",
         Drip({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "0", "\r\n", "\r\n"}, 30ms),
         HttpVerdict::Expected},
    };
    for (const auto& c : cases) {
        // A server of its own for each case; leaving the iteration sets `stop`, which ends the
        // serves that would otherwise run on.
        Server server(c.serve);
        ASSERT_NE(server.port(), 0);
        // Silence and the slow drip use up this whole time-out; the others are decided earlier by
        // the cap, the close or a complete answer.
        EXPECT_EQ(platform::CheckHttp(server.url(), 600).verdict, c.verdict) << c.name;
    }
}

TEST(HttpCheck, NothingListeningIsSilence)
{
    // Bound and kept, never listening: the port cannot go to another test meanwhile.
    UniqueFd bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(::bind(bound.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // Writes the port the kernel chose over the 0 that was bound, in network byte order.
    ASSERT_EQ(::getsockname(bound.get(), reinterpret_cast<sockaddr*>(&at), &length), 0);
    const int port = ntohs(at.sin_port);
    // The kernel refuses a connection to a port that is bound but not listening, and a refusal
    // counts as Silent.
    EXPECT_EQ(platform::CheckHttp("http://127.0.0.1:" + std::to_string(port) + "/", 500).verdict,
              HttpVerdict::Silent);
    // An address the check does not accept gives Unknown, kept apart from Silent, which means
    // asked without an answer.
    EXPECT_EQ(platform::CheckHttp("https://127.0.0.1/", 500).verdict, HttpVerdict::Unknown) << "not asked at all";
}

} // namespace
