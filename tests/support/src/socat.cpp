#include "kvtest/socat.h"

#include <unistd.h>

#include <stdexcept>

namespace kvtest {

SocatProcess::SocatProcess(const std::vector<std::string>& args, int tcpPort, const std::string& unixPath) {
    std::string socat = FindProgram("socat");
    if (socat.empty()) throw std::runtime_error("SocatProcess: socat is not installed");
    std::vector<std::string> argv = {socat};
    argv.insert(argv.end(), args.begin(), args.end());
    proc_.reset(new Process(argv, dir_.file("socat.log")));
    const auto listening = [&] { return WaitForUnixSocket(unixPath, std::chrono::milliseconds(0)); };
    bool up = tcpPort > 0         ? WaitForServerPort(*proc_, tcpPort)
              : unixPath.empty() ? true
                                 : WaitUntil([&] { return listening() || !proc_->Running(); }, kPeerStartTimeout) &&
                                       listening();
    if (!up) throw std::runtime_error("SocatProcess: socat did not start; log: " + Log());
}

SocatProcess::~SocatProcess() { proc_.reset(); }

std::string SocatProcess::Log() const { return ReadFile(dir_.file("socat.log")); }

}  // namespace kvtest
