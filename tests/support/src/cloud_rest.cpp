#include "kvtest/cloud_rest.h"

#include <sstream>
#include <stdexcept>

namespace kvtest {

CloudRestPeer::CloudRestPeer(const std::string& stateJson, bool tls) : tls_(tls) {
    WriteFile(dir_.file("initial.json"), stateJson.empty() ? "{}" : stateJson);
    if (tls_) {
        ca_.reset(new TestCa(dir_.path()));
        LeafOptions leaf;
        leaf.name = "cloud";
        leaf.commonName = "127.0.0.1";
        leaf.ipNames = {"127.0.0.1"};
        leaf.dnsNames = {"localhost"};
        const CertFiles files = ca_->Issue(leaf);
        caFile_ = ca_->CaCertPath();
        tlsArgs_ = {"--cert", files.cert, "--key", files.key};
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeTcpPort();
        if (Launch(dir_.file("initial.json"))) return;
    }
    throw std::runtime_error("CloudRestPeer: the peer did not start: " + ReadFile(dir_.file("peer.log")));
}

CloudRestPeer::~CloudRestPeer() { process_.reset(); }

bool CloudRestPeer::Launch(const std::string& stateFile) {
    std::vector<std::string> argv = {DebianPython(), SourceDir() + "/tests/support/peers/cloud_rest.py", "--port",
                                     std::to_string(port_), "--dir", dir_.path(), "--state", stateFile};
    argv.insert(argv.end(), tlsArgs_.begin(), tlsArgs_.end());
    process_.reset(new Process(argv, dir_.file("peer.log")));
    if (WaitForServerPort(*process_, port_)) return true;
    process_.reset();
    return false;
}

void CloudRestPeer::Close() { process_.reset(); }

void CloudRestPeer::Reopen() {
    // The state it had, read from a copy: the peer rewrites state.json as
    // it starts.
    WriteFile(dir_.file("reopened.json"), State());
    if (!Launch(dir_.file("reopened.json")))
        throw std::runtime_error("CloudRestPeer: the peer did not start again: " + ReadFile(dir_.file("peer.log")));
}

std::string CloudRestPeer::BaseUrl() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string CloudRestPeer::State() const { return ReadFile(dir_.file("state.json")); }

std::vector<std::string> CloudRestPeer::Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_.file("requests.log")));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

void CloudRestPeer::AddFaults(const std::string& faultsJson) {
    // Through the control file the peer reads on its next request would race;
    // a blocking POST through curl keeps this simple and ordered.
    // From a file: a fault may carry a body larger than one argument may be.
    std::string out;
    const std::string file = dir_.file("faults-post.json");
    WriteFile(file, faultsJson);
    std::vector<std::string> argv = {FindProgram("curl"), "-s", "-k", "-X", "POST", "--data-binary", "@" + file,
                                     BaseUrl() + "/_control/faults"};
    if (Run(argv, &out) != 0) throw std::runtime_error("CloudRestPeer: cannot add faults: " + out);
}

}  // namespace kvtest
