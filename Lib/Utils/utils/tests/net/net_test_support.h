// Shared pieces of the networking tests: a test PKI trusted by the process
// and a scripted in-memory client.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "kvtest/kvtest.h"
#include "kvtest/test_certs.h"
#include "utils/cancellable_client.h"

namespace nettest {

// A CA that this test process trusts (through KORAVEL_OPENSSL_CA_FILE, set
// before the first TLS session) and certificates it issued.
struct TestPki {
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::TestCa> ca;
    kvtest::CertFiles localhost;   // 127.0.0.1 and "localhost"
    kvtest::CertFiles otherHost;   // issued for another name only
    kvtest::CertFiles selfSigned;  // 127.0.0.1, not signed by the CA

    TestPki() {
        ca.reset(new kvtest::TestCa(dir.path()));
        kvtest::LeafOptions leaf;
        leaf.name = "localhost";
        leaf.commonName = "localhost";
        leaf.dnsNames = {"localhost"};
        leaf.ipNames = {"127.0.0.1"};
        localhost = ca->Issue(leaf);
        leaf.name = "other";
        leaf.commonName = "other.example";
        leaf.dnsNames = {"other.example"};
        leaf.ipNames = {};
        otherHost = ca->Issue(leaf);
        leaf.name = "self";
        leaf.commonName = "localhost";
        leaf.dnsNames = {"localhost"};
        leaf.ipNames = {"127.0.0.1"};
        leaf.selfSigned = true;
        selfSigned = ca->Issue(leaf);
        ::setenv("KORAVEL_OPENSSL_CA_FILE", ca->CaCertPath().c_str(), 1);
    }
};

inline TestPki& Pki() {
    static TestPki pki;
    return pki;
}

// Hands out scripted receive results; sends are collected.
class ScriptedClient : public utils::AbstractCancellableClient {
public:
    struct Step {
        std::string data;
        Error_t rc;
    };
    std::deque<Step> steps;
    std::string sent;
    int recvCalls = 0;

    Error_t Connect(const std::string&, const std::string&, int) override { return ErrNone; }
    Error_t Sleep(int) override { return ErrNone; }
    Error_t Close() override { return ErrNone; }
    void Reset() override {}
    Error_t Cancel() override { return ErrNone; }
    Error_t Recv(void* buffer, size_t size, size_t* received, int) override {
        ++recvCalls;
        if (received) *received = 0;
        if (steps.empty()) return ErrEndOfStream;
        Step& s = steps.front();
        size_t n = std::min(size, s.data.size());
        std::memcpy(buffer, s.data.data(), n);
        if (received) *received = n;
        Error_t rc = s.rc;
        s.data.erase(0, n);
        if (s.data.empty() || rc != ErrNone) steps.pop_front();
        return rc;
    }
    Error_t Send(const void* buffer, size_t size, size_t* sentCount, int) override {
        sent.append(static_cast<const char*>(buffer), size);
        if (sentCount) *sentCount = size;
        return ErrNone;
    }
};

}  // namespace nettest
