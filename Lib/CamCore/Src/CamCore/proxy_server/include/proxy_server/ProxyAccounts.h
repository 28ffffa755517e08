// The relay's accounts: per UIN, a salted PBKDF2-SHA256 hash of the camera
// server's password and, optionally, of the secret with which viewers reach
// that server (a Basic password or a "token"). Kept in a text file, one
// account a line:
//
//   <uin> pbkdf2-sha256:<iterations>:<salt hex>:<hash hex> <viewer record or ->
//
// '#' starts a comment line. Nothing in the file lets a secret be recovered.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class ProxyAccounts {
public:
    enum Role { kServer, kViewer };

    static constexpr unsigned kDefaultIterations = 100000;

    // Replaces the accounts with the file's; on failure the accounts are
    // unchanged and error names the line.
    bool Load(const std::string& path, std::string* error);
    bool Parse(const std::string& text, std::string* error);
    // Written to a temporary file beside path (mode 0600), then renamed.
    bool Save(const std::string& path, std::string* error) const;
    std::string ToText() const;

    // An empty viewer secret: viewers cannot log in for this UIN.
    bool Set(long long uin, const std::string& serverPassword, const std::string& viewerSecret,
             unsigned iterations = kDefaultIterations);
    bool Remove(long long uin) { return accounts_.erase(uin) != 0; }
    bool Empty() const { return accounts_.empty(); }
    size_t Size() const { return accounts_.size(); }

    // Slow by design (PBKDF2): never on the kernel thread. An unknown UIN
    // costs the same work as a known one.
    bool Check(long long uin, Role role, const std::string& secret) const;
    bool Known(long long uin) const { return accounts_.count(uin) != 0; }

    // A UIN as accounts and logins write it: decimal, above 0.
    static bool ParseUin(const std::string& text, long long* uin);

private:
    struct Hash {
        unsigned iterations = 0;
        std::string salt;   // raw bytes
        std::string value;  // raw bytes; empty: no record
    };
    struct Account {
        Hash server;
        Hash viewer;
    };

    static bool MakeHash(const std::string& secret, unsigned iterations, Hash* out);
    static bool ParseHash(const std::string& text, Hash* out);
    static std::string HashText(const Hash& h);
    static bool Matches(const Hash& h, const std::string& secret);

    std::map<long long, Account> accounts_;
};
