#include "utils/openssl_utils.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "../ext/ulog.h"

namespace utils {

namespace {

bool sslLibInitialized = false;

std::string SslEnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A flag is on only when its value is exactly "1".
bool SslEnvFlag(const char* name) { return SslEnvText(name) == "1"; }

int SslVerifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    if (!preverifyOk) {
        ULOG(Error, "utils::openssl") << "Server certificate verification error: "
                                      << X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    }
    return preverifyOk;
}

void X509Deleter(X509* cert) {
    if (cert) X509_free(cert);
}

char SslLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SslEqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (SslLower(*a) != SslLower(*b)) return false;
    return *a == *b;
}

// Parses an IPv4 or IPv6 literal (brackets allowed); returns its byte length or 0.
size_t SslParseIpLiteral(const char* host, unsigned char out[16]) {
    std::string h(host);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (inet_pton(AF_INET, h.c_str(), out) == 1) return 4;
    if (inet_pton(AF_INET6, h.c_str(), out) == 1) return 16;
    return 0;
}

// An ASN.1 string usable as a name: no embedded zero byte.
bool SslAsn1Text(const ASN1_STRING* s, std::string* text) {
    if (!s) return false;
    const unsigned char* data = ASN1_STRING_get0_data(s);
    int len = ASN1_STRING_length(s);
    if (!data || len < 0) return false;
    if (std::strlen(reinterpret_cast<const char*>(data)) != static_cast<size_t>(len)) return false;
    text->assign(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    return true;
}

bool SslMatchCert(X509* cert, const char* host) {
    unsigned char ip[16];
    size_t ipLen = SslParseIpLiteral(host, ip);

    STACK_OF(GENERAL_NAME)* names =
        static_cast<STACK_OF(GENERAL_NAME)*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (names) {
        std::unique_ptr<STACK_OF(GENERAL_NAME), void (*)(STACK_OF(GENERAL_NAME)*)> guard(
            names, [](STACK_OF(GENERAL_NAME)* n) { GENERAL_NAMES_free(n); });
        int count = sk_GENERAL_NAME_num(names);
        for (int i = 0; i < count; ++i) {
            const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
            if (ipLen) {
                // An address is only ever matched against address entries.
                if (gn->type != GEN_IPADD) continue;
                const ASN1_OCTET_STRING* s = gn->d.iPAddress;
                if (static_cast<size_t>(ASN1_STRING_length(s)) == ipLen &&
                    std::memcmp(ASN1_STRING_get0_data(s), ip, ipLen) == 0)
                    return true;
                continue;
            }
            if (gn->type != GEN_DNS) continue;
            std::string name;
            if (!SslAsn1Text(gn->d.dNSName, &name)) return false;  // embedded zero: stop
            if (CertHostnameCompare(name.c_str(), host)) return true;
        }
        return false;
    }
    if (ipLen) return false;  // no commonName fallback for addresses
    X509_NAME* subject = X509_get_subject_name(cert);
    if (!subject) return false;
    int idx = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (idx < 0) return false;
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, idx);
    std::string cn;
    if (!entry || !SslAsn1Text(X509_NAME_ENTRY_get_data(entry), &cn)) return false;
    return CertHostnameCompare(cn.c_str(), host);
}

// What failed to load, why, and what mends it. The usual causes, named: a
// file or folder this user may not read, or one without a certificate.
std::string CaLoadFailure(const OpensslCaSettings& settings) {
    const bool file = !settings.caFile.empty();
    const std::string& named = file ? settings.caFile : settings.caPath;
    if (named.empty())
        return "the system's CA certificates cannot be loaded: TLS connections that check their peer fail until "
               "they are installed (the ca-certificates package)";
    std::string text = std::string(file ? "the CA bundle " : "the CA folder ") + named +
                       (file ? " (KORAVEL_OPENSSL_CA_FILE)" : " (KORAVEL_OPENSSL_CA_PATH)") + " cannot be loaded";
    if (::access(named.c_str(), R_OK) != 0) {
        const int error = errno;
        text += std::string(" (") + std::strerror(error) + "): TLS connections that check their peer fail until ";
        if (error == ENOENT) return text + "it is there";
        const passwd* user = ::getpwuid(::geteuid());
        return text + (user ? std::string(user->pw_name) + ", the user this server runs as," : "this server's user") +
               " can read it";
    }
    return text + std::string(" (no certificate in it): TLS connections that check their peer fail until it holds ") +
           (file ? "the CAs' certificates in PEM" : "the CAs' certificates, named by c_rehash");
}

}  // namespace

void InitializeOpensslLibrary() {
    if (sslLibInitialized) return;
    ULOG(Info, "utils::openssl") << "Initializing OpenSSL library";
    OPENSSL_init_ssl(0, nullptr);
    // Take the CA settings now, at start-up, before anything can change them.
    GetOpensslCaSettings();
    sslLibInitialized = true;
}

std::string GetErrorStackStr(int maxLines, bool clear) {
    struct Acc {
        std::string text;
        int budget;
    } acc{std::string(), maxLines};
    ERR_print_errors_cb(
        [](const char* str, size_t len, void* u) -> int {
            Acc* a = static_cast<Acc*>(u);
            if (a->budget == 0) return 1;
            if (a->budget > 0) --a->budget;
            a->text.append(str, len);
            a->text.push_back('\n');
            return 1;
        },
        &acc);
    if (clear) ERR_clear_error();
    return acc.text;
}

const OpensslCaSettings& GetOpensslCaSettings() {
    static const OpensslCaSettings settings = [] {
        OpensslCaSettings s;
        s.caFile = SslEnvText("KORAVEL_OPENSSL_CA_FILE");
        s.caPath = SslEnvText("KORAVEL_OPENSSL_CA_PATH");
        s.suppress = SslEnvFlag("KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION");
        s.strict = SslEnvFlag("KORAVEL_OPENSSL_STRICT_CA_VERIFICATION");
        return s;
    }();
    return settings;
}

bool ConfigureOpensslCaVerification(SSL_CTX* context) {
    return ConfigureOpensslCaVerification(context, GetOpensslCaSettings());
}

bool ConfigureOpensslCaVerification(SSL_CTX* context, const OpensslCaSettings& settings) {
    if (!context) return false;
    if (settings.suppress) {
        ULOG(Warning, "utils::openssl") << "CA verification is suppressed!";
        return true;
    }
    std::string source;
    int rc;
    if (!settings.caFile.empty()) {
        source = settings.caFile;
        rc = SSL_CTX_load_verify_locations(context, settings.caFile.c_str(), nullptr);
    } else if (!settings.caPath.empty()) {
        source = settings.caPath;
        rc = SSL_CTX_load_verify_locations(context, nullptr, settings.caPath.c_str());
    } else {
        // No configured bundle: trust what the system trusts.
        source = "system default CA store";
        rc = SSL_CTX_set_default_verify_paths(context);
    }
    if (rc != 1) {
        ERR_clear_error();
        ORV_LOG(utils, ::orvlog::Error) << CaLoadFailure(settings);
        return false;
    }
    ULOG(Debug, "utils::openssl") << "CA bundles have been successfully loaded: " << source;
    // Every chain error fails the handshake, "not yet valid" included; the
    // strict setting is kept for compatibility and changes nothing more.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &SslVerifyCallback);
    return true;
}

bool VerifyOpensslServerCertHostname(const SSL* session, const char* host) {
    std::unique_ptr<X509, void (*)(X509*)> cert(SSL_get1_peer_certificate(session), &X509Deleter);
    if (!cert) {
        ULOG(Error, "utils::openssl") << "Server certificate is not available!";
        return false;
    }
    if (host && SslMatchCert(cert.get(), host)) return true;
    ULOG(Error, "utils::openssl") << "Failed to verify server hostname: " << (host ? host : "");
    return false;
}

bool CertHostnameCompare(const char* pattern, const char* host) {
    if (!pattern || !host || !*pattern || !*host) return false;
    if (!std::strchr(pattern, '*')) return SslEqualNoCase(pattern, host);
    // Only "*.<at least two labels>"; no partial-label or inner wildcards.
    if (pattern[0] != '*' || pattern[1] != '.') return false;
    const char* rest = pattern + 2;
    if (std::strchr(rest, '*') || !std::strchr(rest, '.') || *rest == '.') return false;
    const char* dot = std::strchr(host, '.');
    if (!dot || dot == host) return false;
    unsigned char ip[16];
    if (SslParseIpLiteral(host, ip)) return false;
    return SslEqualNoCase(rest, dot + 1);
}

}  // namespace utils
