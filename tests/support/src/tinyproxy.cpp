#include "kvtest/tinyproxy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace kvtest {

TinyproxyServer::TinyproxyServer(const std::string& user, const std::string& password) {
    std::string tinyproxy = FindProgram("tinyproxy");
    if (tinyproxy.empty()) throw std::runtime_error("TinyproxyServer: tinyproxy is not installed");
    const std::string d = dir_.path();
    // tinyproxy drops to nobody and then writes its log here.
    ::chmod(d.c_str(), 0777);
    const std::string closed = ::geteuid() == 0 ? FolderOthersCannotEnter(d) : std::string();
    if (!closed.empty())
        throw std::runtime_error("TinyproxyServer: tinyproxy runs as nobody, who cannot enter " + closed +
                                 ": set TMPDIR to a folder others may enter");
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeTcpPort();
        std::string conf;
        conf += "User nobody\nGroup nogroup\n";
        conf += "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\n";
        conf += "LogFile \"" + d + "/tinyproxy.log\"\nLogLevel Info\nMaxClients 32\n";
        conf += "Allow 127.0.0.1\n";
        if (!user.empty()) conf += "BasicAuth " + user + " " + password + "\n";
        WriteFile(dir_.file("tinyproxy.conf"), conf);
        ::chmod(dir_.file("tinyproxy.conf").c_str(), 0644);
        proc_.reset(new Process({tinyproxy, "-d", "-c", dir_.file("tinyproxy.conf")}, dir_.file("stderr.log")));
        if (WaitForServerPort(*proc_, port_)) return;
        proc_.reset();
    }
    throw std::runtime_error("TinyproxyServer: tinyproxy did not start; log: " + Log());
}

TinyproxyServer::~TinyproxyServer() { proc_.reset(); }

std::string TinyproxyServer::Log() const {
    return ReadFile(dir_.file("tinyproxy.log")) + ReadFile(dir_.file("stderr.log"));
}

}  // namespace kvtest
