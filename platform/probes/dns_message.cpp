/*
 * Builds a one-question DNS query byte by byte and reads two things from a datagram that comes
 * back: whether it belongs to that query, and its code. The caller passes the same identifier to
 * both functions, since that ties reply to query. The name is encoded before anything is written,
 * because the outcome selects both the question's name and its type.
 */
#include "platform/probes/dns_message.h"

#include <optional>

namespace platform {

namespace {

constexpr std::size_t HeaderSize = 12;
constexpr std::size_t MaxLabel = 63;
constexpr std::size_t MaxName = 255;
constexpr std::uint16_t TypeA = 1, TypeNs = 2, ClassIn = 1;

void Put16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

// The name in wire form (length-prefixed labels, a final zero), one trailing dot allowed.
std::optional<std::string> WireName(std::string_view name)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    std::string wire;
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > MaxLabel)
            return std::nullopt;
        wire += static_cast<char>(label.size());
        wire += label;
        name = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
        // A dot with nothing after it is a second trailing dot, as in "a.."; without this test the
        // loop would end and accept the name as "a".
        if (dot != std::string_view::npos && name.empty())
            return std::nullopt;
    }
    wire += '\0';
    // The limit counts the length bytes and the final zero, so the longest name as text is 253
    // characters.
    if (wire.size() > MaxName)
        return std::nullopt;
    return wire;
}

} // namespace

std::string DnsQueryMessage(std::uint16_t id, const std::string& name)
{
    const std::optional<std::string> wire = name.empty() ? std::nullopt : WireName(name);
    std::string message;
    Put16(message, id);
    Put16(message, 0x0100); // a standard query, recursion desired
    Put16(message, 1);      // one question
    Put16(message, 0);
    Put16(message, 0);
    Put16(message, 0);
    message += wire ? *wire : std::string(1, '\0');
    Put16(message, wire ? TypeA : TypeNs);
    Put16(message, ClassIn);
    return message;
}

int DnsReplyCode(std::string_view datagram, std::uint16_t id)
{
    if (datagram.size() < HeaderSize)
        return -1;
    // Through a signed char, bytes from 0x80 up would turn negative and spoil the identifier put
    // together below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(datagram[i]); };
    const std::uint16_t replyId = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
    if (replyId != id || (byte(2) & 0x80) == 0)
        return -1;
    return byte(3) & 0x0F;
}

} // namespace platform
