// apache2 on a free loopback port, for HTTP authentication tests: the
// document root is protected with Digest (mod_auth_digest) or Basic.
#pragma once

#include <memory>
#include <string>

#include "kvtest/kvtest.h"

namespace kvtest {

struct ApacheOptions {
    std::string authType = "Digest";    // "Digest", "Basic" or "" (no protection)
    std::string realm = "kvtest";
    std::string user = "viewer";
    std::string password = "secret";
    std::string digestAlgorithm = "MD5";  // AuthDigestAlgorithm: MD5 or MD5-sess
    std::string extra;                    // further lines inside <Directory>
};

// Starts `apache2 -DFOREGROUND` (prefork, one child set) with its own
// configuration and waits until it accepts connections; stops it in the
// destructor. Throws std::runtime_error (with the error log) when it fails.
class ApacheServer {
public:
    explicit ApacheServer(const ApacheOptions& options = ApacheOptions());
    ~ApacheServer();

    int port() const { return port_; }
    void AddFile(const std::string& relativePath, const std::string& data) const;
    std::string Url(const std::string& path) const;
    std::string ErrorLog() const;
    // One line per request: "<user> <method> <path?query> <status>".
    std::string AccessLog() const;

private:
    TempDir dir_;
    std::string docRoot_;
    int port_ = 0;
    std::unique_ptr<Process> proc_;
};

}  // namespace kvtest
