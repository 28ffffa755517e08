// The cloud REST API stand-in (peers/cloud_rest.py) on a free loopback port,
// over https with a test CA's leaf for 127.0.0.1 or over plain http. The
// state given at the start (accounts, servers, tokens, devices, stored
// configurations, scripted faults) changes as requests arrive; the test reads
// it back, and every request, from the peer's folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"
#include "kvtest/test_certs.h"

namespace kvtest {

class CloudRestPeer {
public:
    // tls: serve https with a leaf of a CA made in the peer's folder; the
    // test points KORAVEL_OPENSSL_CA_FILE at CaFile().
    explicit CloudRestPeer(const std::string& stateJson, bool tls = true);
    ~CloudRestPeer();
    CloudRestPeer(const CloudRestPeer&) = delete;
    CloudRestPeer& operator=(const CloudRestPeer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:PORT" (or http).
    std::string BaseUrl() const;
    const std::string& CaFile() const { return caFile_; }
    const std::string& dir() const { return dir_.path(); }
    // The state as it is now (JSON text), and each request as a JSON line.
    std::string State() const;
    std::vector<std::string> Requests() const;
    // Appends scripted faults: {"<METHOD> <path>": [fault, ...]}.
    void AddFaults(const std::string& faultsJson);
    // Ends the peer's process, as an API that went down (its state is kept);
    // Reopen starts it again on the same port with that state, and throws
    // when it does not come up.
    void Close();
    void Reopen();

private:
    bool Launch(const std::string& stateFile);

    TempDir dir_;
    bool tls_;
    int port_ = 0;
    std::string caFile_;
    std::vector<std::string> tlsArgs_;
    std::unique_ptr<TestCa> ca_;
    std::unique_ptr<Process> process_;
};

}  // namespace kvtest
