/*
 * Turns name and value pairs into one datagram and sends it through a socket opened and closed
 * within the call, so entries share no state. Fields that fail the name check are skipped singly;
 * the others still go out.
 */
#include "platform/core/journal.h"

#include "platform/core/unique_fd.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

bool FieldName(const std::string& name)
{
    return !name.empty() && name.size() <= 64 && name[0] != '_' && !(name[0] >= '0' && name[0] <= '9') &&
        std::all_of(name.begin(), name.end(),
                    [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

} // namespace

std::string JournalDatagram(const JournalFields& fields)
{
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!FieldName(name))
            continue;
        out += name;
        if (value.find('\n') == std::string::npos) {
            out += '=';
            out += value;
        } else {
            out += '\n';
            std::uint64_t size = value.size();
            // Low byte first whatever the host's byte order: a 300-byte value (0x12C) is preceded
            // by 2C 01 and six zero bytes.
            for (int i = 0; i < 8; ++i, size >>= 8)
                out += char(size & 0xFF);
            out += value;
        }
        out += '\n';
    }
    return out;
}

bool SendToJournal(const JournalFields& fields, std::string_view socketPath)
{
    sockaddr_un address{};
    // Strictly shorter than sun_path, so the zeroed struct leaves a NUL after the copied path.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return false;
    const std::string datagram = JournalDatagram(fields);
    // A full receive queue fails at once instead of waiting, and counts as not sent.
    return ::sendto(fd.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address) == ssize_t(datagram.size());
}

} // namespace platform
