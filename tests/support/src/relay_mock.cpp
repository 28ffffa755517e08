#include "kvtest/relay_mock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kvtest {

RelayMock::RelayMock(const std::string& cert, const std::string& key, long long uin, const std::string& password)
    : port_(FreeTcpPort()), controlPort_(FreeTcpPort()), rawPort_(FreeTcpPort()) {
    while (controlPort_ == port_) controlPort_ = FreeTcpPort();
    while (rawPort_ == port_ || rawPort_ == controlPort_) rawPort_ = FreeTcpPort();
    const std::string python = DebianPython();
    process_.reset(new Process({python, std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/relay_mock.py",
                                "--port", std::to_string(port_), "--control-port", std::to_string(controlPort_),
                                "--raw-port", std::to_string(rawPort_), "--cert", cert, "--key", key, "--uin",
                                std::to_string(uin), "--password", password},
                               dir_.file("relay.log")));
    if (!WaitForServerPort(*process_, controlPort_) || !WaitForServerPort(*process_, rawPort_))
        throw std::runtime_error("relay mock did not start: " + Log());
    control_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(controlPort_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (control_ < 0 || ::connect(control_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
        throw std::runtime_error("relay mock control port refused");
}

RelayMock::~RelayMock() {
    if (control_ >= 0) ::close(control_);
    process_->Stop();
}

std::string RelayMock::Command(const std::string& json) {
    const std::string line = json + "\n";
    for (size_t sent = 0; sent < line.size();) {
        const ssize_t n = ::send(control_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("relay mock control write failed: " + Log());
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char c = 0;
    for (;;) {
        const ssize_t n = ::recv(control_, &c, 1, 0);
        if (n <= 0) throw std::runtime_error("relay mock control closed: " + Log());
        if (c == '\n') return answer;
        answer += c;
    }
}

std::string RelayMock::Log() const { return ReadFile(dir_.file("relay.log")); }

std::string RelayMock::RunViewer(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {DebianPython(),
                                     std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/cloud_viewer.py", "--port",
                                     std::to_string(rawPort_)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (Run(argv, &out) != 0) return std::string();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    const size_t nl = out.rfind('\n');
    return nl == std::string::npos ? out : out.substr(nl + 1);
}

}  // namespace kvtest
