#include "kvtest/apache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <filesystem>
#include <stdexcept>

namespace kvtest {

namespace {

std::string ApacheMd5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

}  // namespace

ApacheServer::ApacheServer(const ApacheOptions& options) {
    std::string apache = FindProgram("apache2");
    if (apache.empty()) throw std::runtime_error("ApacheServer: apache2 is not installed");
    const std::string d = dir_.path();
    // The children run as nobody: the folder must be readable for them.
    ::chmod(d.c_str(), 0755);
    const std::string closed = ::geteuid() == 0 ? FolderOthersCannotEnter(d) : std::string();
    if (!closed.empty())
        throw std::runtime_error("ApacheServer: its children run as nobody, who cannot enter " + closed +
                                 ": set TMPDIR to a folder others may enter");
    docRoot_ = dir_.file("www");
    std::filesystem::create_directories(docRoot_);
    ::chmod(docRoot_.c_str(), 0755);
    const std::string secrets = dir_.file("users");
    if (options.authType == "Digest")
        WriteFile(secrets, options.user + ":" + options.realm + ":" +
                               ApacheMd5Hex(options.user + ":" + options.realm + ":" + options.password) + "\n");
    if (options.authType == "Basic") {
        std::string htpasswd = FindProgram("htpasswd");
        std::string output;
        if (htpasswd.empty() || Run({htpasswd, "-b", "-c", "-B", secrets, options.user, options.password}, &output) != 0)
            throw std::runtime_error("ApacheServer: htpasswd failed: " + output);
    }
    ::chmod(secrets.c_str(), 0644);
    const std::string m = "/usr/lib/apache2/modules/";
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeTcpPort();
        std::string conf;
        conf += "ServerRoot " + d + "\nServerName 127.0.0.1\nListen 127.0.0.1:" + std::to_string(port_) + "\n";
        if (!options.alsoListen.empty()) conf += "Listen " + options.alsoListen + ":" + std::to_string(port_) + "\n";
        conf += "PidFile " + d + "/httpd.pid\nErrorLog " + d + "/error.log\nLogLevel info\n";
        conf += "LogFormat \"%u %m %U%q %>s\" kvtest\nCustomLog " + d + "/access.log kvtest\n";
        conf += "DefaultRuntimeDir " + d + "\nMutex file:" + d + " default\n";
        for (const char* mod : {"mpm_prefork", "authz_core", "authn_core", "authn_file", "auth_digest", "auth_basic",
                                "authz_user", "alias", "headers"})
            conf += std::string("LoadModule ") + mod + "_module " + m + "mod_" + mod + ".so\n";
        for (const std::string& mod : options.modules)
            conf += "LoadModule " + mod + "_module " + m + "mod_" + mod + ".so\n";
        conf += "User nobody\nGroup nogroup\nStartServers 2\nMaxRequestWorkers 16\n";
        conf += "DocumentRoot " + docRoot_ + "\n<Directory " + docRoot_ + ">\n";
        if (options.authType == "Digest") {
            conf += "  AuthType Digest\n  AuthName \"" + options.realm + "\"\n  AuthDigestProvider file\n";
            conf += "  AuthUserFile " + secrets + "\n  AuthDigestAlgorithm " + options.digestAlgorithm + "\n";
            conf += "  Require valid-user\n";
        } else if (options.authType == "Basic") {
            conf += "  AuthType Basic\n  AuthName \"" + options.realm + "\"\n  AuthBasicProvider file\n";
            conf += "  AuthUserFile " + secrets + "\n  Require valid-user\n";
        } else {
            conf += "  Require all granted\n";
        }
        conf += options.extra + "\n</Directory>\n";
        WriteFile(dir_.file("httpd.conf"), conf);
        proc_.reset(new Process({apache, "-f", dir_.file("httpd.conf"), "-DFOREGROUND"}, dir_.file("stderr.log")));
        if (WaitForServerPort(*proc_, port_)) return;
        proc_.reset();
    }
    throw std::runtime_error("ApacheServer: apache2 did not start; log: " + ErrorLog() +
                             ReadFile(dir_.file("stderr.log")));
}

ApacheServer::~ApacheServer() {
    if (proc_) proc_->Stop(15, std::chrono::seconds(5));
    proc_.reset();
}

void ApacheServer::AddFile(const std::string& relativePath, const std::string& data, unsigned mode) const {
    std::filesystem::path path = std::filesystem::path(docRoot_) / relativePath;
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path.string(), data);
    ::chmod(path.c_str(), mode);
}

std::string ApacheServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ApacheServer::ErrorLog() const { return ReadFile(dir_.file("error.log")); }

std::string ApacheServer::AccessLog() const { return ReadFile(dir_.file("access.log")); }

}  // namespace kvtest
