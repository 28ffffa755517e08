#include "utils/outbound_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "net_log.h"
#include "utils/sockaddr.h"
#include "utils/stream_socket_client.h"

namespace utils {

namespace {

// "a.b.c.d[/n]" or "x::y[/n]" against an address of the same family.
bool InNetwork(const sockaddr* address, const std::string& network) {
    std::string host = network;
    int bits = -1;
    const size_t slash = network.find('/');
    if (slash != std::string::npos) {
        host = network.substr(0, slash);
        try {
            bits = std::stoi(network.substr(slash + 1));
        } catch (const std::exception&) {
            return false;
        }
    }
    unsigned char want[16], have[16];
    size_t size = 0;
    if (address->sa_family == AF_INET) {
        if (inet_pton(AF_INET, host.c_str(), want) != 1) return false;
        std::memcpy(have, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        size = 4;
    } else if (address->sa_family == AF_INET6) {
        if (inet_pton(AF_INET6, host.c_str(), want) != 1) return false;
        std::memcpy(have, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
        size = 16;
    } else {
        return false;
    }
    if (bits < 0 || bits > static_cast<int>(size * 8)) bits = static_cast<int>(size * 8);
    for (int i = 0; i < bits; ++i) {
        const int byte = i / 8, bit = 7 - i % 8;
        if (((want[byte] >> bit) & 1) != ((have[byte] >> bit) & 1)) return false;
    }
    return true;
}

bool ForbiddenV4(const unsigned char* a) {
    return a[0] == 127 || a[0] == 0 || (a[0] == 169 && a[1] == 254) || (a[0] >= 224 && a[0] <= 239);
}

std::mutex& SettingMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& Setting() {
    static std::vector<std::string> networks;
    return networks;
}

bool CheckAndSay(const sockaddr* address, unsigned length, const std::string& operation) {
    if (OutboundAddressAllowed(address, length, OutboundAllowedNetworks())) return true;
    NET_LOG(Warning) << operation << ": " << GetTextAddr(*address)
                     << " is refused: a local, multicast or all-zero address is out of a command's reach";
    return false;
}

}  // namespace

bool OutboundAddressAllowed(const sockaddr* address, unsigned length, const std::vector<std::string>& allowedNetworks) {
    if (!address) return false;
    for (const std::string& n : allowedNetworks)
        if (InNetwork(address, n)) return true;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const unsigned char* a =
            reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        return !ForbiddenV4(a);
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        const unsigned char* a = a6.s6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a6) || IN6_IS_ADDR_V4COMPAT(&a6)) {
            if (IN6_IS_ADDR_V4MAPPED(&a6)) {
                sockaddr_in v4;
                std::memset(&v4, 0, sizeof(v4));
                v4.sin_family = AF_INET;
                std::memcpy(&v4.sin_addr, a + 12, 4);
                return OutboundAddressAllowed(reinterpret_cast<const sockaddr*>(&v4), sizeof(v4), allowedNetworks);
            }
            return false;  // ::a.b.c.d, ::1 and :: alike
        }
        if (IN6_IS_ADDR_LOOPBACK(&a6) || IN6_ARE_ADDR_EQUAL(&a6, &in6addr_any) || IN6_IS_ADDR_LINKLOCAL(&a6) ||
            IN6_IS_ADDR_MULTICAST(&a6))
            return false;
        return true;
    }
    return false;
}

void SetOutboundAllowedNetworks(std::vector<std::string> networks) {
    std::lock_guard<std::mutex> lock(SettingMutex());
    Setting().swap(networks);
}

std::vector<std::string> OutboundAllowedNetworks() {
    std::lock_guard<std::mutex> lock(SettingMutex());
    return Setting();
}

void RestrictToOutboundAddresses(StreamSocketClient* client, const std::string& operation) {
    client->SetAddressFilter(
        [operation](const sockaddr* a, unsigned length) { return CheckAndSay(a, length, operation); });
}

bool OutboundHostAllowed(const std::string& text, const std::string& operation) {
    const bool bracketed = text.size() > 2 && text.front() == '[' && text.back() == ']';
    const std::string host = bracketed ? text.substr(1, text.size() - 2) : text;
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return true;
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(list, ::freeaddrinfo);
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (!CheckAndSay(a->ai_addr, static_cast<unsigned>(a->ai_addrlen), operation)) return false;
    return true;
}

}  // namespace utils
