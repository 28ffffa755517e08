// Multicast sending and unicast replies inside a network namespace made by
// the test, with socat answering as a device would.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "kvtest/namespace_rights.h"
#include "kvtest/netns.h"
#include "utils/network_interfaces.h"

namespace {

const char kMcGroup[] = "239.255.255.250";

// Namespace with a veth pair: v0 10.213.0.1/24 and v1 10.213.0.2/24, both up
// with multicast, default route via v1's address.
struct McNet {
    kvtest::NetNamespace ns;
    McNet() {
        ns.Ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"});
        ns.Ip({"addr", "add", "10.213.0.1/24", "dev", "v0"});
        ns.Ip({"addr", "add", "10.213.0.2/24", "dev", "v1"});
        ns.Ip({"link", "set", "v0", "up", "multicast", "on"});
        ns.Ip({"link", "set", "v1", "up", "multicast", "on"});
        ns.Ip({"route", "add", "default", "via", "10.213.0.2", "dev", "v0"});
    }
};

std::unique_ptr<McNet> McMakeNet() {
    try {
        return std::make_unique<McNet>();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "multicast tests need a network namespace of their own: " << e.what();
        return nullptr;
    }
}

}  // namespace

// The namespaces of the tests here: a killed test leaves its own behind, and
// a later one can get the same process id.
TEST(TestNamespace, GivenNamesLeftUnderThisProcessId_ThenANewNamespaceTakesAFreeName) {
    struct Stale {
        std::vector<std::string> names;
        ~Stale() {
            for (const std::string& name : names) kvtest::Run({"ip", "netns", "del", name});
        }
    } stale;
    ASSERT_EQ("", kvtest::NamespaceRights());
    std::vector<std::string> taken;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "kvtest-" + std::to_string(::getpid()) + "-" + std::to_string(i);
        taken.push_back(name);
        // One left by an earlier process of this id is already what the test
        // needs; it is not this test's to remove.
        if (::access(("/run/netns/" + name).c_str(), F_OK) == 0) continue;
        ASSERT_EQ(0, kvtest::Run({"ip", "netns", "add", name}));
        stale.names.push_back(name);
    }
    kvtest::NetNamespace ns;
    EXPECT_EQ(taken.end(), std::find(taken.begin(), taken.end(), ns.name())) << ns.name();
    EXPECT_NO_THROW(ns.Ip({"link", "show", "lo"}));
}

TEST(MulticastUdp, GivenNamespaceWithVeth_WhenListingInterfaces_ThenLoopbackSkippedAndGatewayFound) {
    auto net = McMakeNet();
    ASSERT_TRUE(net);
    net->ns.RunInside([] {
        utils::NetworkInterfaceList mc = utils::GetNetworkMulticastInterfaces();
        EXPECT_EQ(2u, mc.size());
        EXPECT_NE(mc.end(), std::find(mc.begin(), mc.end(), utils::NetworkInterfaceEntry("v0", "10.213.0.1")));
        EXPECT_NE(mc.end(), std::find(mc.begin(), mc.end(), utils::NetworkInterfaceEntry("v1", "10.213.0.2")));
        utils::NetworkInterfaceList all = utils::GetNetworkInterfaces();
        EXPECT_NE(all.end(), std::find(all.begin(), all.end(), utils::NetworkInterfaceEntry("lo", "127.0.0.1")));
        EXPECT_EQ(3u, all.size());
        EXPECT_EQ("v0", utils::GetDefaultGwIface());
    });
}

TEST(MulticastUdp, GivenOnlyLoopback_WhenListingInterfaces_ThenEmptyAndNoGateway) {
    kvtest::NetNamespace ns;
    ns.RunInside([] {
        EXPECT_TRUE(utils::GetNetworkMulticastInterfaces().empty());
        EXPECT_EQ("", utils::GetDefaultGwIface());
    });
}

TEST(MulticastUdp, GivenSocatMember_WhenSearchSentThroughEachInterface_ThenRepliesReceived) {
    auto net = McMakeNet();
    ASSERT_TRUE(net);
    const int port = 1900;
    // A device: joins the group on v1 and echoes each datagram to its sender.
    kvtest::TempDir dir;
    kvtest::Process socat(
        net->ns.Exec({kvtest::FindProgram("socat"), "-T", "5",
                      "UDP4-RECVFROM:" + std::to_string(port) + ",ip-add-membership=" + kMcGroup +
                          ":10.213.0.2,reuseaddr,fork",
                      "PIPE"}),
        dir.file("socat.log"));
    ASSERT_FALSE(kvtest::FindProgram("socat").empty()) << "socat is not installed";
    net->ns.RunInside([&] {
        utils::MulticastUdpServer server;
        ASSERT_TRUE(server.Init(kMcGroup, port, "*", 500, false));
        EXPECT_TRUE(server.SetTtl(4));
        const std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n\r\n";
        std::string reply;
        unsigned sender = 0;
        // socat may not have joined yet: search again until it answers.
        bool answered = kvtest::WaitUntil(
            [&] {
                for (auto& entry : utils::GetNetworkMulticastInterfaces()) {
                    if (!server.SetMulticastInterface(entry.second)) return false;
                    if (!server.Send(search.data(), search.size())) return false;
                }
                char buf[8192];
                size_t n = 0;
                if (!server.Recv(buf, sizeof(buf), &n, &sender)) return false;
                reply.assign(buf, n);
                return true;
            },
            std::chrono::seconds(15), std::chrono::milliseconds(1));
        ASSERT_TRUE(answered) << "no reply from socat; log: " << kvtest::ReadFile(dir.file("socat.log"));
        EXPECT_EQ(search, reply);
        char text[16];
        inet_ntop(AF_INET, &sender, text, sizeof(text));
        EXPECT_EQ(0, std::string(text).rfind("10.213.0.", 0)) << text;
    });
}

TEST(MulticastUdp, GivenReceiveTimeout_WhenNothingArrives_ThenRecvFailsAfterTheTimeout) {
    kvtest::NetNamespace ns;
    ns.RunInside([] {
        utils::MulticastUdpServer server;
        char buf[16];
        size_t n = 0;
        unsigned from = 0;
        EXPECT_FALSE(server.Send("x", 1));  // before Init
        EXPECT_FALSE(server.Recv(buf, sizeof(buf), &n, &from));
        ASSERT_TRUE(server.Init(kMcGroup, 3702, "*", 300, false));
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(server.Recv(buf, sizeof(buf), &n, &from));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
        ASSERT_TRUE(server.Init(kMcGroup, 3702, "*", 0, true));
        EXPECT_FALSE(server.Recv(buf, sizeof(buf), &n, &from));  // non-blocking, nothing queued
        EXPECT_TRUE(server.SetTtl(0));
        EXPECT_TRUE(server.SetMulticastInterface(""));
        EXPECT_FALSE(server.Init(kMcGroup, 3702, "", 0, false));  // empty interface text is invalid
        EXPECT_FALSE(server.Send("x", 1));
    });
}
