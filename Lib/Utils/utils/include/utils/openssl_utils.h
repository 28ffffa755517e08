// OpenSSL start-up, error text and the certificate checks of TLS clients.
#pragma once

#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace utils {

// Process-wide OpenSSL set-up; call before other threads use TLS.
void InitializeOpensslLibrary();

// The calling thread's OpenSSL error queue as text, one line per entry.
// maxLines < 0 keeps all lines, 0 none, N the first N. The queue is emptied.
std::string GetErrorStackStr(int maxLines, bool clear);

// Where trusted CAs come from, taken once from the environment
// (KORAVEL_OPENSSL_CA_FILE, KORAVEL_OPENSSL_CA_PATH,
// KORAVEL_OPENSSL_SUPPRESS_CA_VERIFICATION, KORAVEL_OPENSSL_STRICT_CA_VERIFICATION)
// the first time a verifying context is configured or InitializeOpensslLibrary
// runs. Later changes of the environment do not switch verification.
struct OpensslCaSettings {
    std::string caFile;
    std::string caPath;
    bool suppress = false;
    bool strict = false;
};
const OpensslCaSettings& GetOpensslCaSettings();

// Prepares a client context for a verifying session: CA file, else CA
// directory, else the system's default CA store; peer verification on.
// False when the chosen CA source cannot be loaded. Thread-safe.
bool ConfigureOpensslCaVerification(ssl_ctx_st* context);
// The same with explicit settings instead of the process-wide ones.
bool ConfigureOpensslCaVerification(ssl_ctx_st* context, const OpensslCaSettings& settings);

// True when the session's peer certificate names host: an IP literal is
// matched against the IP-address entries of subjectAltName, a DNS name
// against its DNS entries (or the first commonName when there is no
// subjectAltName at all).
bool VerifyOpensslServerCertHostname(const ssl_st* session, const char* host);

// Certificate name rule: case-insensitive; a wildcard only as the whole
// left-most label ("*.example.com"), covering exactly one label, and never
// for fewer than two remaining labels. False when either is null.
bool CertHostnameCompare(const char* pattern, const char* host);

}  // namespace utils
