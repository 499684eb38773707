/*
 * Lays out rtnetlink messages in memory, so that parsers can be given exact bytes without a
 * kernel. A message starts from its family header, takes attributes in the order of the chained
 * calls, and gets its netlink header from bytes(), when the final length is known. The helpers
 * after the class build on it for the end of a dump and for errors, while NextHop returns a bare
 * payload to be passed to attribute().
 */
#pragma once
// Builds rtnetlink dump bytes as the kernel sends them: messages of a family header and
// attributes, each padded to netlink's alignment.

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace nktest {

// body_ holds what follows the netlink header and is padded after every append, so the next part
// starts aligned.
class NetlinkMessage {
public:
    // The header is copied byte for byte, so it must be a plain struct or integer laid out as on
    // the wire.
    template <class Header>
    NetlinkMessage(std::uint16_t type, const Header& header, std::uint16_t flags = NLM_F_MULTI)
        : type_(type), flags_(flags)
    {
        append(&header, sizeof header);
    }

    // rta_len counts the attribute header and the data but not the padding: 5 bytes of data give a
    // length of 9, while 12 bytes are written.
    NetlinkMessage& attribute(std::uint16_t type, const void* data, std::size_t size)
    {
        rtattr a{};
        a.rta_type = type;
        a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        append(&a, sizeof a);
        append(data, size);
        return *this;
    }
    // An attribute header that claims `claimedLength`, whatever follows it.
    NetlinkMessage& lyingAttribute(std::uint16_t type, std::uint16_t claimedLength)
    {
        // No data is added, so a claimed length of 100 can run past the message's end, while
        // bytes() still states the true total.
        rtattr a{};
        a.rta_type = type;
        a.rta_len = claimedLength;
        append(&a, sizeof a);
        return *this;
    }
    NetlinkMessage& text(std::uint16_t type, const std::string& value)
    {
        // The extra byte is the terminating NUL: "lo" becomes 3 bytes of data.
        return attribute(type, value.c_str(), value.size() + 1);
    }
    NetlinkMessage& u32(std::uint16_t type, std::uint32_t value) { return attribute(type, &value, sizeof value); }
    // Ip() already gives network byte order, so u32 copies it unchanged.
    NetlinkMessage& ipv4(std::uint16_t type, const char* dotted) { return u32(type, Ip(dotted)); }
    NetlinkMessage& ipv6(std::uint16_t type, const char* text)
    {
        const auto address = Ip6(text);
        return attribute(type, address.data(), address.size());
    }

    // The whole message, header first.
    std::string bytes() const
    {
        nlmsghdr h{};
        // The body is already padded, so this length is aligned too and messages can be joined
        // into one dump.
        h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body_.size());
        h.nlmsg_type = type_;
        h.nlmsg_flags = flags_;
        std::string out(reinterpret_cast<const char*>(&h), sizeof h);
        out += body_;
        return out;
    }

    static std::uint32_t Ip(const char* dotted)
    {
        in_addr a{};
        ::inet_pton(AF_INET, dotted, &a);
        return a.s_addr;
    }

    static std::array<std::uint8_t, 16> Ip6(const char* text)
    {
        std::array<std::uint8_t, 16> a{};
        ::inet_pton(AF_INET6, text, a.data());
        return a;
    }

private:
    void append(const void* data, std::size_t size)
    {
        body_.append(static_cast<const char*>(data), size);
        // Adds 0 to 3 zero bytes; a size of 5 gets 3.
        body_.append(NLMSG_ALIGN(size) - size, '\0');
    }

    std::uint16_t type_;
    std::uint16_t flags_;
    std::string body_;
};

inline std::string DoneMessage(std::uint16_t flags = NLM_F_MULTI)
{
    return NetlinkMessage(NLMSG_DONE, std::int32_t{0}, flags).bytes();
}

// An NLMSG_ERROR reply: the negative errno, then the request it answers (left out here).
inline std::string ErrorMessage(int error)
{
    return NetlinkMessage(NLMSG_ERROR, std::int32_t{-error}, 0).bytes();
}

// One next hop of an RTA_MULTIPATH payload: its header, then its gateway of either family.
inline std::string NextHop(int ifindex, const char* gateway)
{
    std::string address;
    // A colon marks the gateway as IPv6, since dotted IPv4 text has none.
    if (std::string_view(gateway).find(':') != std::string_view::npos) {
        const auto six = NetlinkMessage::Ip6(gateway);
        address.assign(reinterpret_cast<const char*>(six.data()), six.size());
    } else {
        const std::uint32_t four = NetlinkMessage::Ip(gateway);
        address.assign(reinterpret_cast<const char*>(&four), sizeof four);
    }
    rtnexthop hop{};
    hop.rtnh_ifindex = ifindex;
    // Covers the hop header, the attribute header and the address: 8 + 4 + 4 = 16 for IPv4, 8 + 4
    // + 16 = 28 for IPv6. Both are multiples of 4, so hops can be joined without padding.
    hop.rtnh_len = static_cast<unsigned short>(RTNH_LENGTH(RTA_LENGTH(address.size())));
    rtattr a{};
    a.rta_type = RTA_GATEWAY;
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(address.size()));
    std::string out(reinterpret_cast<const char*>(&hop), sizeof hop);
    out.append(reinterpret_cast<const char*>(&a), sizeof a);
    out += address;
    return out;
}

} // namespace nktest
