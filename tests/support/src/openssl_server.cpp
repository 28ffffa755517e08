#include "kvtest/openssl_server.h"

#include <stdexcept>

namespace kvtest {

OpensslServer::OpensslServer(const std::string& cert, const std::string& key,
                             const std::vector<std::string>& extra) {
    std::string openssl = FindProgram("openssl");
    if (openssl.empty()) throw std::runtime_error("OpensslServer: the openssl program is not installed");
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeTcpPort();
        std::vector<std::string> argv = {openssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                                         "-cert", cert, "-key", key, "-quiet"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        proc_.reset(new Process(argv, dir_.file("s_server.log")));
        if (WaitForServerPort(*proc_, port_)) return;
        proc_.reset();
    }
    throw std::runtime_error("OpensslServer: s_server did not start; log: " + Log());
}

OpensslServer::~OpensslServer() { proc_.reset(); }

void OpensslServer::Stop(int sig) {
    if (proc_) proc_->Stop(sig);
}

std::string OpensslServer::Log() const { return ReadFile(dir_.file("s_server.log")); }

}  // namespace kvtest
