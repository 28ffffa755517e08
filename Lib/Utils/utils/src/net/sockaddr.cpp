#include "utils/sockaddr.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <new>

#include "utils/error.h"

namespace utils {

Sockaddr::Sockaddr() { Reset(); }
Sockaddr::Sockaddr(const char* text, unsigned port) { Reset(text, port); }
Sockaddr::Sockaddr(const sockaddr_storage& address) { Reset(address); }
Sockaddr::Sockaddr(const sockaddr& address) { Reset(address); }
Sockaddr::Sockaddr(const sockaddr_in& address) { Reset(address); }
Sockaddr::Sockaddr(const sockaddr_in6& address) { Reset(address); }

void Sockaddr::Reset() { std::memset(&storage_, 0, sizeof(storage_)); }

void Sockaddr::Reset(const char* text, unsigned port) {
    Reset();
    if (!text) return;
    sockaddr_in* in4 = reinterpret_cast<sockaddr_in*>(&storage_);
    if (::inet_pton(AF_INET, text, &in4->sin_addr) == 1) {
        in4->sin_family = AF_INET;
        in4->sin_port = htons(static_cast<uint16_t>(port));
        return;
    }
    Reset();
    sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(&storage_);
    if (::inet_pton(AF_INET6, text, &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        return;
    }
    Reset();
}

void Sockaddr::Reset(const sockaddr_storage& address) { Reset(reinterpret_cast<const sockaddr&>(address)); }

void Sockaddr::Reset(const sockaddr& address) {
    Reset();
    if (address.sa_family == AF_INET6)
        std::memcpy(&storage_, &address, sizeof(sockaddr_in6));
    else if (address.sa_family == AF_INET)
        std::memcpy(&storage_, &address, sizeof(sockaddr_in));
}

void Sockaddr::Reset(const sockaddr_in& address) {
    Reset();
    std::memcpy(&storage_, &address, sizeof(sockaddr_in));
}

void Sockaddr::Reset(const sockaddr_in6& address) {
    Reset();
    std::memcpy(&storage_, &address, sizeof(sockaddr_in6));
}

bool Sockaddr::operator==(const Sockaddr& other) const {
    if (storage_.ss_family != other.storage_.ss_family) return false;
    switch (storage_.ss_family) {
        case AF_UNSPEC: return true;
        case AF_INET: {
            const sockaddr_in* a = AsSockaddrIn();
            const sockaddr_in* b = other.AsSockaddrIn();
            return a->sin_addr.s_addr == b->sin_addr.s_addr && a->sin_port == b->sin_port;
        }
        case AF_INET6: {
            const sockaddr_in6* a = AsSockaddrIn6();
            const sockaddr_in6* b = other.AsSockaddrIn6();
            return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(a->sin6_addr)) == 0 &&
                   a->sin6_port == b->sin6_port && a->sin6_flowinfo == b->sin6_flowinfo &&
                   a->sin6_scope_id == b->sin6_scope_id;
        }
        default: return false;
    }
}

bool Sockaddr::IsUnspec() const { return storage_.ss_family == AF_UNSPEC; }
bool Sockaddr::IsIP() const { return IsIPv4() || IsIPv6(); }
bool Sockaddr::IsIPv4() const { return storage_.ss_family == AF_INET; }
bool Sockaddr::IsIPv6() const { return storage_.ss_family == AF_INET6; }
int Sockaddr::GetAddrFamilyType() const { return storage_.ss_family; }

void Sockaddr::SetPort(unsigned short port) {
    if (IsIPv4())
        AsSockaddrIn()->sin_port = htons(port);
    else if (IsIPv6())
        AsSockaddrIn6()->sin6_port = htons(port);
}

void Sockaddr::SetAnyAddr() {
    if (IsIPv4())
        AsSockaddrIn()->sin_addr.s_addr = htonl(INADDR_ANY);
    else if (IsIPv6())
        AsSockaddrIn6()->sin6_addr = in6addr_any;
}

unsigned short Sockaddr::GetPort(bool* ok) const { return utils::GetPort(storage_, ok); }

unsigned Sockaddr::GetSockaddrLen() const {
    if (IsIPv4()) return sizeof(sockaddr_in);
    if (IsIPv6()) return sizeof(sockaddr_in6);
    return 0;
}

std::string Sockaddr::GetTextAddr() const { return utils::GetTextAddr(storage_); }

sockaddr_in* Sockaddr::AsSockaddrIn() { return IsIPv4() ? reinterpret_cast<sockaddr_in*>(&storage_) : nullptr; }
const sockaddr_in* Sockaddr::AsSockaddrIn() const {
    return IsIPv4() ? reinterpret_cast<const sockaddr_in*>(&storage_) : nullptr;
}
sockaddr_in6* Sockaddr::AsSockaddrIn6() { return IsIPv6() ? reinterpret_cast<sockaddr_in6*>(&storage_) : nullptr; }
const sockaddr_in6* Sockaddr::AsSockaddrIn6() const {
    return IsIPv6() ? reinterpret_cast<const sockaddr_in6*>(&storage_) : nullptr;
}

unsigned short GetPort(const sockaddr& address, bool* ok) {
    bool dummy;
    if (!ok) ok = &dummy;
    *ok = true;
    if (address.sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    *ok = false;
    return 0;
}

unsigned short GetPort(const sockaddr_storage& address, bool* ok) {
    return GetPort(reinterpret_cast<const sockaddr&>(address), ok);
}

std::string GetTextAddr(const sockaddr& address) {
    char buffer[INET6_ADDRSTRLEN + 1] = {0};
    const void* raw = nullptr;
    if (address.sa_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in&>(address).sin_addr;
    else if (address.sa_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    else
        return std::string();
    if (!::inet_ntop(address.sa_family, raw, buffer, sizeof(buffer))) return std::string();
    return buffer;
}

std::string GetTextAddr(const sockaddr_storage& address) {
    return GetTextAddr(reinterpret_cast<const sockaddr&>(address));
}

int InetPton(int family, const char* text, void* address) { return ::inet_pton(family, text, address); }

const char* InetNtop(int family, const void* address, char* buffer, unsigned size) {
    return ::inet_ntop(family, address, buffer, size);
}

bool IsValidIp4Addr(const char* text) {
    in_addr a;
    return text && ::inet_pton(AF_INET, text, &a) == 1;
}
bool IsValidIp6Addr(const char* text) {
    in6_addr a;
    return text && ::inet_pton(AF_INET6, text, &a) == 1;
}
bool IsValidIpAddr(const char* text) { return IsValidIp4Addr(text) || IsValidIp6Addr(text); }
bool IsValidIpAddr(const std::string& text) { return IsValidIpAddr(text.c_str()); }
bool IsValidIp4Addr(const std::string& text) { return IsValidIp4Addr(text.c_str()); }
bool IsValidIp6Addr(const std::string& text) { return IsValidIp6Addr(text.c_str()); }
bool IsValidSockaddrLen(size_t length) { return length == sizeof(sockaddr_in) || length == sizeof(sockaddr_in6); }
bool CheckLocalAddress(const addrinfo* entry) { return entry && entry->ai_family == AF_UNIX; }

bool FromIPv4ToIPv6CmpLess(int a, int b) {
    return a != b && (a == AF_INET || (a == AF_INET6 && b != AF_INET));
}

bool FromIPv6ToIPv4CmpLess(int a, int b) {
    return a != b && (a == AF_INET6 || (a == AF_INET && b != AF_INET6));
}

LocalAddressInfo::LocalAddressInfo(const std::string& path, int socketType, int protocol)
    : entry_(new addrinfo) {
    std::memset(&address_, 0, sizeof(address_));
    address_.sun_family = AF_UNIX;
    size_t n = std::min(path.size(), sizeof(address_.sun_path) - 1);
    std::memcpy(address_.sun_path, path.data(), n);
    socklen_t length = sizeof(address_);
    const size_t pathOffset = offsetof(sockaddr_un, sun_path);
    // A leading zero byte names an abstract socket: its length is the name's own.
    if (!path.empty() && path[0] == '\0' && pathOffset + n < sizeof(address_))
        length = static_cast<socklen_t>(pathOffset + n);
    std::memset(entry_, 0, sizeof(*entry_));
    entry_->ai_flags = 0;
    entry_->ai_family = AF_UNIX;
    entry_->ai_socktype = socketType;
    entry_->ai_protocol = protocol;
    entry_->ai_addrlen = length;
    entry_->ai_addr = reinterpret_cast<sockaddr*>(&address_);
    entry_->ai_canonname = nullptr;
    entry_->ai_next = nullptr;
}

LocalAddressInfo::~LocalAddressInfo() { delete entry_; }

const addrinfo* LocalAddressInfo::Next() {
    if (consumed_) return nullptr;
    consumed_ = true;
    return entry_;
}

const addrinfo* LocalAddressInfo::ToBegin() {
    consumed_ = false;
    return entry_;
}

RemoteAddressInfo::RemoteAddressInfo(addrinfo* list) : list_(list), cursor_(list) {}

RemoteAddressInfo::~RemoteAddressInfo() {
    if (list_) ::freeaddrinfo(list_);
}

const addrinfo* RemoteAddressInfo::Next() {
    const addrinfo* entry = cursor_;
    if (cursor_) cursor_ = cursor_->ai_next;
    return entry;
}

const addrinfo* RemoteAddressInfo::ToBegin() {
    cursor_ = list_;
    return list_;
}

bool OrderedRemoteAddressInfo::Less::operator()(const addrinfo* a, const addrinfo* b) const {
    return less_(a->ai_family, b->ai_family);
}

OrderedRemoteAddressInfo::OrderedRemoteAddressInfo(addrinfo* list, AddressOrder order) : RemoteAddressInfo(list) {
    for (const addrinfo* p = list; p; p = p->ai_next) entries_.push_back(p);
    if (order == OrderIPv4First)
        std::stable_sort(entries_.begin(), entries_.end(), Less(&FromIPv4ToIPv6CmpLess));
    else if (order == OrderIPv6First)
        std::stable_sort(entries_.begin(), entries_.end(), Less(&FromIPv6ToIPv4CmpLess));
}

const addrinfo* OrderedRemoteAddressInfo::Next() {
    if (cursor_ >= entries_.size()) return nullptr;
    return entries_[cursor_++];
}

const addrinfo* OrderedRemoteAddressInfo::ToBegin() {
    cursor_ = 0;
    return entries_.empty() ? nullptr : entries_[0];
}

boost::shared_ptr<AddressInfo> GetAddressInfo(const std::string& host, const std::string& service,
                                              const addrinfo* hints, AddressOrder order,
                                              std::string* errorText) {
    if (hints && hints->ai_family == AF_UNIX)
        return boost::shared_ptr<AddressInfo>(new LocalAddressInfo(host, hints->ai_socktype, hints->ai_protocol));
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.empty() ? nullptr : service.c_str(),
                           hints, &list);
    if (rc != 0) {
        if (errorText) *errorText = GAIStrError(rc);
        return boost::shared_ptr<AddressInfo>();
    }
    // Once a sequence object exists it owns the list, also when its constructor throws.
    AddressInfo* info = order == OrderAsResolved
                            ? static_cast<AddressInfo*>(new (std::nothrow) RemoteAddressInfo(list))
                            : new (std::nothrow) OrderedRemoteAddressInfo(list, order);
    if (!info) {
        ::freeaddrinfo(list);
        throw std::bad_alloc();
    }
    return boost::shared_ptr<AddressInfo>(info);
}

ConnectionMode GetConnectionMode(const std::string& text, ConnectionMode defaultMode) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.empty() || lower == "auto") return ModeAuto;
    if (lower == "ip4") return ModeIp4;
    if (lower == "ip6") return ModeIp6;
    if (lower == "ip4/6") return ModeIp4Ip6;
    if (lower == "ip6/4") return ModeIp6Ip4;
    return defaultMode;
}

}  // namespace utils
