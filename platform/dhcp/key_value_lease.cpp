/*
 * Reads KEY=value text in one pass, cutting each line off the front of the view. Other keys,
 * comments and lines without an equals sign are passed over, and a later valid line replaces an
 * earlier one.
 */
#include "platform/dhcp/key_value_lease.h"

#include <arpa/inet.h>
#include <charconv>
#include <netinet/in.h>

namespace platform {

KeyValueLease ParseKeyValueLease(std::string_view text)
{
    KeyValueLease lease;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a newline must end the loop here: npos + 1 wraps to 0, which would
        // give the same text again.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "ADDRESS") {
            lease.address = std::string(value);
        } else if (key == "SERVER_ADDRESS") {
            // Only a dotted IPv4 address is shown as the server; anything else is not one.
            in_addr parsed{};
            const std::string text(value);
            if (text.size() < INET_ADDRSTRLEN && inet_pton(AF_INET, text.c_str(), &parsed) == 1)
                lease.server = text;
        } else if (key == "LIFETIME") {
            const auto r = std::from_chars(value.data(), value.data() + value.size(), lease.lifetime);
            // The number must fill the whole value: "3600s" stops at the s and gives 0.
            if (r.ec != std::errc() || r.ptr != value.data() + value.size())
                lease.lifetime = 0;
        }
    }
    return lease;
}

} // namespace platform
