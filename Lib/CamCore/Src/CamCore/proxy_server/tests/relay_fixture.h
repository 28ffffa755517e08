// A relay server on a test kernel, listening on 127.0.0.1, stopped (and
// waited for) at the end of the test.
#pragma once

#include <future>
#include <string>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include "nk_test_util.h"
#include "proxy_server/ProxyServer.h"

namespace {

struct StopWait : CCallbackStopComplete {
    void OnCallbackStopComplete(unsigned int) override { done.set_value(); }
    std::promise<void> done;
};

// A relay on a test kernel, listening on 127.0.0.1.
struct Relay {
    explicit Relay(CProxySessionBase* session, const ProxyRelayOptions& options = ProxyRelayOptions(),
                   const kvtest::CertFiles* cert = nullptr) {
        if (cert) {
            std::string error;
            EXPECT_EQ(kernel.k.SetServerCertificate(cert->cert, cert->key, &error), 1) << error;
        }
        relay.SetOptions(options);
        port = kvtest::FreeTcpPort();
        started = relay.Start(64, "127.0.0.1", port, &kernel.k, session);
    }
    ~Relay() {
        if (!started) return;
        StopWait w;
        auto f = w.done.get_future();
        relay.Stop(&w, 0);
        f.wait();
    }
    nktest::Kernel kernel;
    CProxyServer relay;
    int port = 0;
    bool started = false;
};

}  // namespace
