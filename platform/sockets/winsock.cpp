/*
 * Implements the blocking half of Winsock on the host's own socket library: start-up counting,
 * dotted-address conversion and IPv4 name look-ups. The free functions for start-up, clean-up and
 * look-up go through the replaceable Winsock service, while the address conversions call the C
 * library directly. A look-up gathers its result in a HostEntry, which is then packed into one
 * block holding the hostent, its pointer arrays, the addresses and the texts. The size calculation
 * and the packing must describe the same layout, so change them together.
 */
#include "platform/sockets/winsock.h"

#include "platform/core/last_error.h"
#include "platform/core/service.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace platform {

namespace {

DWORD winsockErrorOf(int gaiError)
{
    // Resolver codes without a case of their own, such as a plain system error, come out as
    // WSANO_RECOVERY, so a failed look-up never returns 0.
    switch (gaiError) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    case EAI_ADDRFAMILY: return WSANO_DATA;
    default: return WSANO_RECOVERY;
    }
}

class SystemWinsock : public Winsock {
public:
    int startup(WORD version, WSADATA* data) override
    {
        // The low byte is the major version: 0x0100 has major 0 and is refused, while 2.2 is
        // accepted but still answered with 1.1.
        if ((version & 0xFF) < 1)
            return int(WSAVERNOTSUPPORTED);
        if (data) {
            std::memset(data, 0, sizeof *data);
            data->wVersion = MAKEWORD(1, 1);
            data->wHighVersion = MAKEWORD(1, 1);
            std::strcpy(data->szDescription, "Netkestrel sockets");
            std::strcpy(data->szSystemStatus, "Running");
        }
        ++starts_;
        return 0;
    }
    int cleanup() override
    {
        int n = starts_.load();
        // A failed exchange reloads n, so the loop ends either with one start taken off or at
        // zero. The count cannot go negative when threads clean up at once.
        while (n > 0 && !starts_.compare_exchange_weak(n, n - 1)) {
        }
        if (n > 0)
            return 0;
        SetLastError(WSANOTINITIALISED);
        return -1;
    }
    // getaddrinfo is thread-safe and reads the resolver configuration of this network namespace.
    DWORD lookup(const std::string& name, HostEntry& entry) override
    {
        if (name.empty())
            return WSAHOST_NOT_FOUND;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
        if (rc != 0)
            return winsockErrorOf(rc);
        // From here the list is freed on every way out, also when copying a name or address
        // throws.
        std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(found, freeaddrinfo);
        entry = HostEntry{};
        // getaddrinfo puts the canonical name in the first node only; without one, the name asked
        // for stands in.
        entry.officialName = found->ai_canonname ? found->ai_canonname : name;
        for (const addrinfo* a = found; a; a = a->ai_next) {
            const IPAddr ip = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            // Repeated addresses are dropped and the resolver's order is kept.
            if (std::find(entry.addresses.begin(), entry.addresses.end(), ip) == entry.addresses.end())
                entry.addresses.push_back(ip);
        }
        return entry.addresses.empty() ? WSANO_DATA : 0;
    }

private:
    std::atomic<int> starts_{0};
};

// Rounds n up to a multiple of a: 13 with a = 8 gives 20 / 8 * 8 = 16.
std::size_t alignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

std::size_t hostEntSize(const HostEntry& entry)
{
    std::size_t size = alignUp(sizeof(hostent), sizeof(char*));
    // Each pointer array has one extra slot for its closing null. With 8-byte pointers and a
    // 32-byte hostent, the name "host" with one address and no alias needs 32 + 24 + 4 + 5 = 65
    // bytes.
    size += (entry.aliases.size() + 1 + entry.addresses.size() + 1) * sizeof(char*);
    size += entry.addresses.size() * sizeof(IPAddr);
    size += entry.officialName.size() + 1;
    for (const auto& alias : entry.aliases)
        size += alias.size() + 1;
    return size;
}

} // namespace

Winsock& Winsock::real()
{
    // Immortal: a ping worker still in its echo when the program exits uses it afterwards.
    static auto* winsock = new SystemWinsock;
    return *winsock;
}

int WSAStartup(WORD versionRequested, WSADATA* data) { return service<Winsock>().startup(versionRequested, data); }

int WSACleanup() { return service<Winsock>().cleanup(); }

IPAddr inet_addr(const char* text)
{
    // The classic forms: "a.b.c.d", "a.b.c", "a.b", "a", each part decimal, octal or hex.
    in_addr a{};
    // The last part fills the remaining bytes, so "10.1" reads as 10.0.0.1.
    if (!text || inet_aton(text, &a) == 0)
        return INADDR_NONE_VALUE;
    return a.s_addr;
}

std::string inet_ntoa(IPAddr address)
{
    char text[INET_ADDRSTRLEN];
    in_addr a{};
    a.s_addr = address;
    return inet_ntop(AF_INET, &a, text, sizeof text) ? text : "";
}

bool WriteHostEnt(const HostEntry& entry, char* buffer, int bufferLength)
{
    // The negative length is ruled out before the cast, which would turn it into a huge size. A
    // misaligned buffer also gives false, and nothing has been written by then.
    if (!buffer || bufferLength < 0 || hostEntSize(entry) > std::size_t(bufferLength) ||
        reinterpret_cast<std::uintptr_t>(buffer) % alignof(hostent) != 0)
        return false;
    auto* h = reinterpret_cast<hostent*>(buffer);
    char** pointers = reinterpret_cast<char**>(buffer + alignUp(sizeof(hostent), sizeof(char*)));
    h->h_aliases = pointers;
    h->h_addr_list = pointers + entry.aliases.size() + 1;
    // Addresses follow the pointer arrays and the texts come last, since characters need no
    // alignment and their odd lengths then disturb nothing.
    char* next = reinterpret_cast<char*>(h->h_addr_list + entry.addresses.size() + 1);
    for (std::size_t i = 0; i < entry.addresses.size(); ++i, next += sizeof(IPAddr)) {
        std::memcpy(next, &entry.addresses[i], sizeof(IPAddr));
        h->h_addr_list[i] = next;
    }
    h->h_addr_list[entry.addresses.size()] = nullptr;
    auto copyText = [&next](const std::string& s) {
        char* at = next;
        std::memcpy(at, s.c_str(), s.size() + 1);
        next += s.size() + 1;
        return at;
    };
    h->h_name = copyText(entry.officialName);
    for (std::size_t i = 0; i < entry.aliases.size(); ++i)
        h->h_aliases[i] = copyText(entry.aliases[i]);
    h->h_aliases[entry.aliases.size()] = nullptr;
    h->h_addrtype = AF_INET_VALUE;
    h->h_length = sizeof(IPAddr);
    return true;
}

hostent* gethostbyname(const char* name)
{
    if (!name) {
        SetLastError(WSAEINVAL);
        return nullptr;
    }
    HostEntry entry;
    // A failed look-up returns before the storage is touched, so the thread's previous entry stays
    // valid.
    if (const DWORD error = service<Winsock>().lookup(name, entry)) {
        SetLastError(error);
        return nullptr;
    }
    thread_local std::unique_ptr<char[]> storage;
    storage.reset(new char[hostEntSize(entry)]); // new[] storage suits any fundamental alignment
    WriteHostEnt(entry, storage.get(), int(hostEntSize(entry)));
    return reinterpret_cast<hostent*>(storage.get());
}

} // namespace platform
