// A host that answers echo requests the way a test asks, wrongly on purpose. Runs in a network
// namespace whose kernel ignores pings (net.ipv4.icmp_echo_ignore_all=1), so every answer is ours.
//
//   echo_responder NETNS_PATH OTHER_ADDRESS STEP[,STEP...]
//
// For each request it sends one packet per step, in order:
//   plain     the reply as it should be          other     the same from OTHER_ADDRESS
//   longer    20 more data bytes                 shorter   10 fewer data bytes
//   bytes     the same size, other bytes         badsum    a wrong ICMP checksum
//   stale     the previous sequence number       foreign   another identifier
//   wait      no packet: 100 ms pause
// It writes "ready" on standard output once it listens, and runs until it is stopped.

#include "platform/icmpmodule/icmp_packet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace nkicmp;

namespace {

struct Request {
    IPAddr from, to;
    std::uint16_t id, seq;
    std::vector<std::uint8_t> data;
};

bool parseRequest(const std::uint8_t* p, std::size_t n, Request& r)
{
    const std::size_t ihl = std::size_t(p[0] & 0x0F) * 4;
    if (n < 20 || ihl < 20 || n < ihl + kIcmpHeader || p[9] != IPPROTO_ICMP || p[ihl] != kEchoRequest)
        return false;
    std::memcpy(&r.from, p + 12, 4);
    std::memcpy(&r.to, p + 16, 4);
    const std::uint8_t* icmp = p + ihl;
    r.id = std::uint16_t(icmp[4] << 8 | icmp[5]);
    r.seq = std::uint16_t(icmp[6] << 8 | icmp[7]);
    r.data.assign(icmp + kIcmpHeader, p + n);
    return true;
}

// The IP packet of one answer; the kernel fills in length, identification and header checksum.
std::vector<std::uint8_t> answer(const Request& r, const std::string& step, IPAddr other)
{
    std::vector<std::uint8_t> data = r.data;
    std::uint16_t id = r.id, seq = r.seq;
    if (step == "longer")
        data.insert(data.end(), 20, '+');
    else if (step == "shorter")
        data.resize(data.size() > 10 ? data.size() - 10 : 0);
    else if (step == "bytes")
        for (auto& b : data)
            b = std::uint8_t(~b);
    else if (step == "stale")
        seq = std::uint16_t(seq - 1);
    else if (step == "foreign")
        id = std::uint16_t(id + 1);
    auto icmp = BuildEchoRequest(id, seq, data.data(), data.size());
    icmp[0] = kEchoReply;
    icmp[2] = icmp[3] = 0;
    std::uint16_t sum = InternetChecksum(icmp.data(), icmp.size());
    if (step == "badsum")
        sum = std::uint16_t(sum ^ 0x5A5A);
    icmp[2] = std::uint8_t(sum >> 8);
    icmp[3] = std::uint8_t(sum);
    std::vector<std::uint8_t> packet(20, 0);
    packet[0] = 0x45;
    packet[8] = 64;
    packet[9] = IPPROTO_ICMP;
    const IPAddr source = step == "other" ? other : r.to;
    std::memcpy(&packet[12], &source, 4);
    std::memcpy(&packet[16], &r.from, 4);
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> steps;
    std::stringstream in(list);
    for (std::string s; std::getline(in, s, ',');)
        steps.push_back(s);
    return steps;
}

int fail(const char* what)
{
    std::perror(what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s NETNS_PATH OTHER_ADDRESS STEP[,STEP...]\n", argv[0]);
        return 2;
    }
    const int ns = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
        return fail("entering the network namespace");
    close(ns);
    const IPAddr other = inet_addr(argv[2]);
    const std::vector<std::string> steps = split(argv[3]);
    const int in = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int out = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); // we write the IP header
    if (in < 0 || out < 0)
        return fail("raw sockets");
    icmp_filter onlyRequests{~(1U << ICMP_ECHO)};
    setsockopt(in, SOL_RAW, ICMP_FILTER, &onlyRequests, sizeof onlyRequests);
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        const ssize_t n = recv(in, buffer.data(), buffer.size(), 0);
        Request r;
        if (n < 0 || !parseRequest(buffer.data(), std::size_t(n), r))
            continue;
        for (const std::string& step : steps) {
            if (step == "wait") {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            const auto packet = answer(r, step, other);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = r.from;
            sendto(out, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }
}
