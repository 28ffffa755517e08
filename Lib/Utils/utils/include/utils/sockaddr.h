// Socket addresses, numeric address checks and name resolution into address
// sequences that a client tries one after another. All functions are
// reentrant; an address sequence has a cursor and is walked by one thread.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

struct addrinfo;
struct sockaddr_in;
struct sockaddr_in6;

namespace utils {

enum ConnectionMode {
    ModeAuto = 0,
    ModeIp4 = 1,
    ModeIp6 = 2,
    ModeIp4Ip6 = 3,
    ModeIp6Ip4 = 4,
};

enum AddressOrder {
    OrderAsResolved = 0,
    OrderIPv4First = 1,
    OrderIPv6First = 2,
};

// One IPv4 or IPv6 address with port (ports given and taken in host order),
// or the unspecified address. A plain value.
class Sockaddr {
public:
    Sockaddr();
    Sockaddr(const char* text, unsigned port);
    explicit Sockaddr(const sockaddr_storage& address);
    explicit Sockaddr(const sockaddr& address);
    explicit Sockaddr(const sockaddr_in& address);
    explicit Sockaddr(const sockaddr_in6& address);

    void Reset();
    void Reset(const char* text, unsigned port);
    void Reset(const sockaddr_storage& address);
    void Reset(const sockaddr& address);
    void Reset(const sockaddr_in& address);
    void Reset(const sockaddr_in6& address);

    bool operator==(const Sockaddr& other) const;
    bool operator!=(const Sockaddr& other) const { return !(*this == other); }

    bool IsUnspec() const;
    bool IsIP() const;
    bool IsIPv4() const;
    bool IsIPv6() const;
    int GetAddrFamilyType() const;

    void SetPort(unsigned short port);
    void SetAnyAddr();
    unsigned short GetPort(bool* ok) const;
    unsigned GetSockaddrLen() const;
    std::string GetTextAddr() const;

    sockaddr_in* AsSockaddrIn();
    const sockaddr_in* AsSockaddrIn() const;
    sockaddr_in6* AsSockaddrIn6();
    const sockaddr_in6* AsSockaddrIn6() const;
    sockaddr* AsSockaddr() { return reinterpret_cast<sockaddr*>(&storage_); }
    const sockaddr* AsSockaddr() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    sockaddr_storage* AsSockaddrStorage() { return &storage_; }
    const sockaddr_storage* AsSockaddrStorage() const { return &storage_; }

private:
    sockaddr_storage storage_;
};

unsigned short GetPort(const sockaddr_storage& address, bool* ok);
unsigned short GetPort(const sockaddr& address, bool* ok);
std::string GetTextAddr(const sockaddr_storage& address);
std::string GetTextAddr(const sockaddr& address);
int InetPton(int family, const char* text, void* address);
const char* InetNtop(int family, const void* address, char* buffer, unsigned size);

bool IsValidIpAddr(const char* text);
bool IsValidIpAddr(const std::string& text);
bool IsValidIp4Addr(const char* text);
bool IsValidIp4Addr(const std::string& text);
bool IsValidIp6Addr(const char* text);
bool IsValidIp6Addr(const std::string& text);
bool IsValidSockaddrLen(size_t length);
bool CheckLocalAddress(const addrinfo* entry);

// Strict weak orders on address families: IPv4 before IPv6 before the rest,
// and the same with IPv6 first.
bool FromIPv4ToIPv6CmpLess(int familyA, int familyB);
bool FromIPv6ToIPv4CmpLess(int familyA, int familyB);

// A sequence of addrinfo entries with a cursor; a new one starts at its first entry.
class AddressInfo {
public:
    virtual ~AddressInfo() {}
    // The entry at the cursor, then advance; null when exhausted.
    virtual const addrinfo* Next() = 0;
    // Rewind and return the first entry without consuming it.
    virtual const addrinfo* ToBegin() = 0;
};

class LocalAddressInfo : public AddressInfo {
public:
    LocalAddressInfo(const std::string& path, int socketType, int protocol);
    ~LocalAddressInfo() override;
    const addrinfo* Next() override;
    const addrinfo* ToBegin() override;

private:
    sockaddr_un address_;
    addrinfo* entry_;
    bool consumed_ = false;
};

class RemoteAddressInfo : public AddressInfo {
public:
    explicit RemoteAddressInfo(addrinfo* list);  // takes ownership
    ~RemoteAddressInfo() override;
    const addrinfo* Next() override;
    const addrinfo* ToBegin() override;

protected:
    addrinfo* list_;

private:
    addrinfo* cursor_;
};

class OrderedRemoteAddressInfo : public RemoteAddressInfo {
public:
    class Less {
    public:
        typedef bool (*FamilyLess)(int, int);
        explicit Less(FamilyLess less) : less_(less) {}
        bool operator()(const addrinfo* a, const addrinfo* b) const;

    private:
        FamilyLess less_;
    };

    OrderedRemoteAddressInfo(addrinfo* list, AddressOrder order);  // takes ownership
    const addrinfo* Next() override;
    const addrinfo* ToBegin() override;

private:
    std::vector<const addrinfo*> entries_;
    size_t cursor_ = 0;
};

// Resolves host and service (a local path when hints ask for AF_UNIX); an
// empty pointer on failure, with the resolver's text in *errorText when given.
boost::shared_ptr<AddressInfo> GetAddressInfo(const std::string& host, const std::string& service,
                                              const addrinfo* hints, AddressOrder order,
                                              std::string* errorText);

// "auto", "ip4", "ip6", "ip4/6", "ip6/4" in any letter case; "" is ModeAuto.
ConnectionMode GetConnectionMode(const std::string& text, ConnectionMode defaultMode);

}  // namespace utils
