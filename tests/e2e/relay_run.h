// koravel-relay as a new user sets it up for a koravel-server: an account
// made with `koravel-relay passwd` (the server's password "acc0unt-pw", the
// viewer secret "v1ewer-secret"), a certificate from the user's CA, the
// relay started on a loopback port, the account and relay in the server's
// configuration, and a viewer (cloud_viewer.py) logging in beyond it.
// Needs KORAVEL_RELAY_BIN.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/test_certs.h>

#include "server_run.h"

namespace e2e {

// The server's account at the relay, the relay's address and short link
// timings.
inline void UseRelay(const ServerRun& server, long long uin, const std::string& password, int port) {
    server.EditConfig([&](Json::Value& c) {
        c["account"]["uin"] = Json::Int64(uin);
        c["account"]["password"] = password;
        c["network"]["koravelProxyHost"] = "localhost";
        c["network"]["koravelProxyPort"] = port;
        c["network"]["koravelProxyTimerPeriod"] = 200;
        c["network"]["koravelProxyReconnectTimeout"] = 1000;
    });
}

// A TLS leaf for the relay at localhost and 127.0.0.1, and an account for
// uin made with `koravel-relay passwd` in dir/accounts (the server's
// password: one the cloud issued, say).
// An account for uin (with the viewer secret "v1ewer-secret") added to
// dir/accounts by `koravel-relay passwd`.
inline void AddRelayAccount(const kvtest::TempDir& dir, long long uin, const std::string& password) {
    std::string out;
    EXPECT_EQ(0, kvtest::Run({"/bin/sh", "-c", "printf '%s\\nv1ewer-secret\\n' \"$3\" | \"$0\" passwd \"$1\" $2",
                              KORAVEL_RELAY_BIN, dir.file("accounts"), std::to_string(uin), password},
                             &out))
        << out;
}

inline kvtest::CertFiles RelaySetup(const kvtest::TempDir& dir, kvtest::TestCa& ca, long long uin,
                                    const std::string& password = "acc0unt-pw") {
    kvtest::LeafOptions leaf;
    leaf.name = "relay";
    leaf.commonName = "localhost";
    leaf.dnsNames = {"localhost"};
    leaf.ipNames = {"127.0.0.1"};
    AddRelayAccount(dir, uin, password);
    return ca.Issue(leaf);
}

// koravel-relay on 127.0.0.1:port with dir/accounts (and further options);
// its output goes to a file of its own per start.
class RelayRun {
public:
    RelayRun(const kvtest::TempDir& dir, const kvtest::CertFiles& cert, int port,
             const std::vector<std::string>& options = {}) {
        static int runs = 0;
        log_ = dir.file("relay-" + std::to_string(++runs) + ".log");
        std::vector<std::string> argv = {KORAVEL_RELAY_BIN, "--listen", "127.0.0.1:" + std::to_string(port),
                                         "--cert", cert.cert, "--key", cert.key, "--accounts", dir.file("accounts"),
                                         "--stats-dir", dir.path(), "--server-limit", "10"};
        argv.insert(argv.end(), options.begin(), options.end());
        process_.reset(new kvtest::Process(argv, log_));
        ok_ = kvtest::WaitForServerPort(*process_, port);
    }
    bool ok() const { return ok_; }
    kvtest::Process& process() { return *process_; }
    std::string Log() const { return kvtest::ReadFile(log_); }

private:
    std::string log_;
    std::unique_ptr<kvtest::Process> process_;
    bool ok_ = false;
};

// A viewer run through the relay at port as a client of uin; its JSON line.
inline Json::Value ViewThroughRelay(int port, long long uin, const std::string& secret, const std::string& ca,
                                    const std::vector<std::string>& args) {
    const std::string viewer = kvtest::SourceDir() + "/tests/support/peers/cloud_viewer.py";
    std::vector<std::string> argv = {kvtest::DebianPython(), viewer, "--port", std::to_string(port), "--relay-uin",
                                     std::to_string(uin), "--relay-secret", secret, "--ca", ca};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(0, kvtest::Run(argv, &out)) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    const size_t nl = out.rfind('\n');
    const Json::Value v = ParseJsonText(nl == std::string::npos ? out : out.substr(nl + 1));
    EXPECT_TRUE(v.isObject()) << out;
    return v;
}

}  // namespace e2e
