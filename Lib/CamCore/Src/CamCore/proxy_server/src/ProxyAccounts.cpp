#include "proxy_server/ProxyAccounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Bounds a record may claim: a file cannot make a login spin for minutes.
constexpr unsigned kMinIterations = 1000;
constexpr unsigned kMaxIterations = 10000000;
constexpr const char* kScheme = "pbkdf2-sha256";

std::string ToHex(const std::string& raw) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size() * 2);
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool FromHex(const std::string& hex, std::string* out) {
    if (hex.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

std::string Derive(const std::string& secret, const std::string& salt, unsigned iterations) {
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(&out[0])) != 1)
        return std::string();
    return out;
}

}  // namespace

bool ProxyAccounts::ParseUin(const std::string& text, long long* uin) {
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v <= 0) return false;
    *uin = v;
    return true;
}

bool ProxyAccounts::MakeHash(const std::string& secret, unsigned iterations, Hash* out) {
    if (iterations < kMinIterations || iterations > kMaxIterations) return false;
    std::string salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&salt[0]), static_cast<int>(salt.size())) != 1) return false;
    std::string value = Derive(secret, salt, iterations);
    if (value.empty()) return false;
    out->iterations = iterations;
    out->salt = salt;
    out->value = value;
    return true;
}

bool ProxyAccounts::ParseHash(const std::string& text, Hash* out) {
    if (text == "-") {
        *out = Hash();
        return true;
    }
    std::stringstream in(text);
    std::string scheme, iter, salt, value;
    if (!std::getline(in, scheme, ':') || scheme != kScheme || !std::getline(in, iter, ':') ||
        !std::getline(in, salt, ':') || !std::getline(in, value, ':') || !in.eof())
        return false;
    if (iter.empty() || iter.size() > 8 || iter.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long n = std::stoul(iter);
    if (n < kMinIterations || n > kMaxIterations) return false;
    Hash h;
    h.iterations = static_cast<unsigned>(n);
    if (!FromHex(salt, &h.salt) || h.salt.size() < 8 || h.salt.size() > 64) return false;
    if (!FromHex(value, &h.value) || h.value.size() != kHashBytes) return false;
    *out = h;
    return true;
}

std::string ProxyAccounts::HashText(const Hash& h) {
    if (h.value.empty()) return "-";
    return std::string(kScheme) + ":" + std::to_string(h.iterations) + ":" + ToHex(h.salt) + ":" + ToHex(h.value);
}

bool ProxyAccounts::Matches(const Hash& h, const std::string& secret) {
    if (h.value.empty() || secret.empty()) return false;
    const std::string d = Derive(secret, h.salt, h.iterations);
    return d.size() == h.value.size() && CRYPTO_memcmp(d.data(), h.value.data(), d.size()) == 0;
}

bool ProxyAccounts::Parse(const std::string& text, std::string* error) {
    std::map<long long, Account> parsed;
    std::stringstream in(text);
    std::string line;
    unsigned number = 0;
    auto fail = [&](const std::string& what) {
        if (error) *error = "accounts line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::stringstream fields(line);
        std::string uinText, server, viewer, extra;
        fields >> uinText >> server >> viewer;
        if (viewer.empty()) return fail("expected: UIN SERVER-HASH VIEWER-HASH");
        if (fields >> extra) return fail("unexpected text after the viewer hash");
        long long uin = 0;
        if (!ParseUin(uinText, &uin)) return fail("bad UIN");
        Account a;
        if (!ParseHash(server, &a.server) || a.server.value.empty()) return fail("bad server password hash");
        if (!ParseHash(viewer, &a.viewer)) return fail("bad viewer secret hash");
        if (!parsed.emplace(uin, a).second) return fail("UIN " + uinText + " given twice");
    }
    accounts_.swap(parsed);
    return true;
}

bool ProxyAccounts::Load(const std::string& path, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = "cannot open accounts file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    text << f.rdbuf();
    std::string e;
    if (!Parse(text.str(), &e)) {
        if (error) *error = path + ": " + e;
        return false;
    }
    return true;
}

std::string ProxyAccounts::ToText() const {
    std::string out = "# uin server-password viewer-secret (salted PBKDF2-SHA256)\n";
    for (const auto& a : accounts_)
        out += std::to_string(a.first) + " " + HashText(a.second.server) + " " + HashText(a.second.viewer) + "\n";
    return out;
}

bool ProxyAccounts::Save(const std::string& path, std::string* error) const {
    const std::string tmp = path + ".tmp";
    auto fail = [&](const std::string& what) {
        if (error) *error = what + " " + tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    };
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = std::string("cannot create ") + tmp + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = ToText();
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return fail("cannot write");
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot rename to " + path + ":");
    return true;
}

bool ProxyAccounts::Set(long long uin, const std::string& serverPassword, const std::string& viewerSecret,
                        unsigned iterations) {
    if (uin <= 0 || serverPassword.empty()) return false;
    Account a;
    if (!MakeHash(serverPassword, iterations, &a.server)) return false;
    if (!viewerSecret.empty() && !MakeHash(viewerSecret, iterations, &a.viewer)) return false;
    accounts_[uin] = a;
    return true;
}

bool ProxyAccounts::Check(long long uin, Role role, const std::string& secret) const {
    const auto it = accounts_.find(uin);
    if (it == accounts_.end()) {
        // The same work as for a known UIN, so that timing does not tell.
        static const std::string salt(kSaltBytes, 's');
        Derive(secret, salt, kDefaultIterations);
        return false;
    }
    return Matches(role == kServer ? it->second.server : it->second.viewer, secret);
}
