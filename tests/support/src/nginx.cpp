#include "kvtest/nginx.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace kvtest {

NginxServer::NginxServer(const NginxOptions& options) {
    std::string nginx = FindProgram("nginx");
    if (nginx.empty()) throw std::runtime_error("NginxServer: nginx is not installed");
    tls_ = !options.tlsCert.empty() && !options.tlsKey.empty();
    docRoot_ = dir_.file("www");
    std::filesystem::create_directories(docRoot_);
    std::filesystem::create_directories(dir_.file("tmp"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeTcpPort();
        const std::string d = dir_.path();
        const std::string ssl = tls_ ? " ssl" : "";
        std::string conf;
        // Workers run as root so that they can read the test's private folder.
        conf += "user root;\nworker_processes " + std::to_string(options.workers) + ";\n";
        conf += "error_log " + d + "/error.log info;\npid " + d + "/nginx.pid;\n";
        conf += "events { worker_connections " + std::to_string(options.workerConnections) + "; }\n";
        conf += "http {\n  access_log off;\n";
        conf += "  client_body_temp_path " + d + "/tmp; proxy_temp_path " + d + "/tmp;\n";
        conf += "  fastcgi_temp_path " + d + "/tmp; uwsgi_temp_path " + d + "/tmp; scgi_temp_path " + d + "/tmp;\n";
        conf += "  default_type application/octet-stream;\n";
        conf += options.httpExtra + "\n";
        conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ssl + ";\n";
        if (options.ipv6) conf += "    listen [::1]:" + std::to_string(port_) + ssl + ";\n";
        if (!options.alsoListen.empty())
            conf += "    listen " + options.alsoListen + ":" + std::to_string(port_) + ssl + ";\n";
        if (tls_) conf += "    ssl_certificate " + options.tlsCert + ";\n    ssl_certificate_key " + options.tlsKey + ";\n";
        conf += "    root " + docRoot_ + ";\n";
        conf += options.serverExtra + "\n  }\n}\n";
        WriteFile(dir_.file("nginx.conf"), conf);
        const std::string pidFile = d + "/nginx.pid";
        std::filesystem::remove(pidFile);  // one a killed attempt left
        proc_.reset(new Process({nginx, "-p", d, "-c", dir_.file("nginx.conf"), "-g", "daemon off;"},
                                dir_.file("stderr.log")));
        // nginx writes its pid file once every listening socket is bound: the
        // first one answering says nothing of the others (one whose address a
        // program elsewhere holds fails, and nginx exits after its retries).
        const auto bound = [&] { return std::filesystem::exists(pidFile); };
        if (WaitUntil([&] { return bound() || !proc_->Running(); }, kPeerStartTimeout) && bound() &&
            WaitForServerPort(*proc_, port_))
            return;
        proc_.reset();
    }
    throw std::runtime_error("NginxServer: nginx did not start; log: " + ErrorLog() + ReadFile(dir_.file("stderr.log")));
}

NginxServer::~NginxServer() {
    // QUIT lets the workers finish; the Process destructor kills what is left.
    if (proc_) proc_->Stop(3, std::chrono::seconds(5));
    proc_.reset();
}

void NginxServer::AddFile(const std::string& relativePath, const std::string& data) const {
    std::filesystem::path path = std::filesystem::path(docRoot_) / relativePath;
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path.string(), data);
}

std::string NginxServer::Url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::ErrorLog() const { return ReadFile(dir_.file("error.log")); }

void MakeHtpasswd(const std::string& path, const std::string& user, const std::string& password) {
    std::string htpasswd = FindProgram("htpasswd");
    if (htpasswd.empty()) throw std::runtime_error("MakeHtpasswd: htpasswd (apache2-utils) is not installed");
    std::string output;
    if (Run({htpasswd, "-b", "-c", "-B", path, user, password}, &output) != 0)
        throw std::runtime_error("MakeHtpasswd: htpasswd failed: " + output);
}

}  // namespace kvtest
