#pragma once
// Opening the socket of one ICMP handle, for either address family: the unprivileged datagram
// ("ping") socket, or a raw one lent from those opened at the start or opened with the capability.

#include "platform/core/unique_fd.h"

#include <sys/socket.h>

#include <cstdint>

namespace nkicmp {

// An ICMP datagram socket of `family` (AF_INET, AF_INET6), bound so that the kernel chooses its
// identifier now: reading it back lets replies be judged by identifier as on a raw socket. Bound
// to `source` where given (of `sourceSize` bytes, of that family): the only way to choose the
// source address of such a socket. No descriptor, with errno, on failure.
platform::UniqueFd OpenIcmpDatagram(int family, std::uint16_t& id, const sockaddr* source = nullptr,
                                    socklen_t sourceSize = 0);

// A raw ICMP socket of `family`: lent where the program opened raw sockets at its start and gave
// the capability up; else opened here, the only moment the capability is effective. errno is the
// socket's.
platform::UniqueFd OpenIcmpRaw(int family, bool& lent);

// Gives a lent raw socket back to the pool of its family.
void GiveBackIcmpRaw(int family, platform::UniqueFd fd);

// Every raw socket sees every pinger's replies; past a few pingers at once their queues would
// overflow and drop replies. The kernel then passes only replies with identifier `id`, and
// everything else that the socket's type filter lets through (errors).
void FilterRawByIdentifier(int fd, int family, std::uint16_t id);

// Identifiers of raw sockets: distinct between the handles of this process, and mixed with the
// process id so that two programs pinging at once rarely share one.
std::uint16_t NextRawId();

inline void SetIntOption(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

} // namespace nkicmp
