// nginx on a free loopback port, for HTTP client tests.
#pragma once

#include <memory>
#include <string>

#include "kvtest/kvtest.h"

namespace kvtest {

struct NginxOptions {
    std::string serverExtra;  // lines inside server { }, for locations, auth_basic, return ...
    std::string httpExtra;    // lines inside http { }
    std::string tlsCert;      // listen with TLS when both are set
    std::string tlsKey;
    bool ipv6 = false;        // also listen on [::1] on the same port
    std::string alsoListen;   // a second IPv4 address on the same port (127.0.0.2 ...)
    int workers = 1;
    int workerConnections = 256;
};

// Starts `nginx -g 'daemon off;'` with a configuration in its own folder and
// waits until it accepts connections; stops it in the destructor. Files under
// DocRoot() are served. Throws std::runtime_error (with the error log) when it
// does not come up.
class NginxServer {
public:
    explicit NginxServer(const NginxOptions& options = NginxOptions());
    ~NginxServer();

    int port() const { return port_; }
    const std::string& DocRoot() const { return docRoot_; }
    // Writes a file under the document root (folders are made).
    void AddFile(const std::string& relativePath, const std::string& data) const;
    // "http://127.0.0.1:<port><path>" (https with TLS).
    std::string Url(const std::string& path) const;
    std::string ErrorLog() const;
    std::string Folder() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string docRoot_;
    bool tls_ = false;
    int port_ = 0;
    std::unique_ptr<Process> proc_;
};

// Writes an htpasswd file for nginx auth_basic (htpasswd of apache2-utils).
void MakeHtpasswd(const std::string& path, const std::string& user, const std::string& password);

}  // namespace kvtest
