// Where a command's requests may go: the address check, names by what they
// resolve to, and a client kept to the allowed addresses at each connect.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "kvtest/log_capture.h"
#include "kvtest/raw_http_server.h"
#include "utils/outbound_address.h"
#include "utils/http_client.h"
#include "utils/http_request_helpers.h"

namespace {

TEST(OutboundAddress, GivenAddresses_ThenTheServersNeighbourhoodIsRefusedUnlessAllowed) {
    auto v4 = [](const char* a) {
        sockaddr_in s{};
        s.sin_family = AF_INET;
        inet_pton(AF_INET, a, &s.sin_addr);
        return utils::OutboundAddressAllowed(reinterpret_cast<sockaddr*>(&s), sizeof(s), {"10.1.0.0/16"});
    };
    auto v6 = [](const char* a) {
        sockaddr_in6 s{};
        s.sin6_family = AF_INET6;
        inet_pton(AF_INET6, a, &s.sin6_addr);
        return utils::OutboundAddressAllowed(reinterpret_cast<sockaddr*>(&s), sizeof(s), {});
    };
    EXPECT_TRUE(v4("93.184.216.34"));
    EXPECT_TRUE(v4("192.168.1.64"));  // a camera on the LAN
    EXPECT_TRUE(v4("10.1.2.3"));      // allowed network
    for (const char* a : {"127.0.0.1", "127.5.5.5", "0.0.0.0", "169.254.1.1", "224.0.0.1", "239.255.255.250"})
        EXPECT_FALSE(v4(a)) << a;
    EXPECT_TRUE(v6("2001:db8::1"));
    for (const char* a : {"::1", "::", "fe80::1", "ff02::1", "::ffff:127.0.0.1", "::ffff:169.254.0.1", "::127.0.0.1"})
        EXPECT_FALSE(v6(a)) << a;
}

// The server's setting as the core sets it, put back at the end.
struct AllowedNetworks {
    explicit AllowedNetworks(std::vector<std::string> networks) : saved(utils::OutboundAllowedNetworks()) {
        utils::SetOutboundAllowedNetworks(std::move(networks));
    }
    ~AllowedNetworks() { utils::SetOutboundAllowedNetworks(saved); }
    std::vector<std::string> saved;
};

TEST(OutboundAddress, GivenNamesOfTheLoopback_ThenEachIsRefusedByWhatItResolvesTo) {
    AllowedNetworks none({});
    kvtest::LogCapture log;
    for (const char* host : {"localhost", "127.0.0.1", "0.0.0.0", "2130706433", "0x7f000001", "[::1]", "127.1"})
        EXPECT_FALSE(utils::OutboundHostAllowed(host, "probe")) << host;
    EXPECT_TRUE(log.Contains("probe: 127.0.0.1 is refused")) << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(utils::OutboundHostAllowed("192.0.2.10", "probe"));
    AllowedNetworks loopback({"127.0.0.0/8", "::1"});
    EXPECT_TRUE(utils::OutboundHostAllowed("2130706433", "probe"));
    EXPECT_TRUE(utils::OutboundHostAllowed("localhost", "probe"));
    EXPECT_FALSE(utils::OutboundHostAllowed("0.0.0.0", "probe"));
}

// Collects nothing but the outcome.
struct Outcome : utils::AbstractSingleShotHttpRequestCallback {
    Outcome() : AbstractSingleShotHttpRequestCallback(false) {}
    bool OnData(const void*, size_t) override { return true; }
};

TEST(OutboundAddress, GivenARestrictedClient_ThenTheLoopbackIsNeverConnectedUntilTheSettingAllowsIt) {
    kvtest::RawReply ok;
    ok.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    kvtest::RawHttpServer server({ok});
    const std::string port = std::to_string(server.port());
    AllowedNetworks none({});
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    utils::RestrictToOutboundAddresses(&client, "anpr.list.put");
    utils::HttpRequestParams params;
    params.timeoutMs = 5000;
    for (const char* host : {"127.0.0.1", "localhost", "2130706433"}) {
        Outcome result;
        utils::PerformHttpRequestWithCallback(&client, "GET", std::string("http://") + host + ":" + port + "/list", params, &result);
        EXPECT_EQ(utils::AbstractHttpRequestCallback::HttpConnectFailed, result.error) << host;
    }
    EXPECT_TRUE(server.Requests().empty());
    // The setting is read at each connect, after Reset too.
    AllowedNetworks loopback({"127.0.0.1"});
    client.Reset();
    Outcome result;
    utils::PerformHttpRequestWithCallback(&client, "GET", "http://127.0.0.1:" + port + "/list", params, &result);
    EXPECT_EQ(200, result.statusCode);
    EXPECT_EQ(1u, server.Requests().size());
}

}  // namespace
