#include <chrono>

#include <gtest/gtest.h>

#include "cc_jsoncmd/json_cmd.h"
#include "plugin_test_util.h"
#include "server_plugins/http_proxy.h"
#include "utils/base64.h"

namespace {

std::string FilePattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(((i % 65536) * 7 + 3) % 251);
    return s;
}

// The test's web server listens on 127.0.0.2, which the handler is told to
// allow; 127.0.0.1 stays refused.
struct HttpProxyFixture : ::testing::Test {
    HttpProxyFixture() {
        http_proxy::Options options;
        options.allowedNetworks = {"127.0.0.2/32"};
        handler.reset(new HttpProxyRequestHandler(bus, options));
        server.reset(new kvtest::Process({kvtest::DebianPython(), std::string(KVTEST_SOURCE_DIR) +
                                                                      "/tests/support/peers/file_server.py",
                                          std::to_string(port), dir.file("requests.log"), "127.0.0.2"},
                                         dir.file("server.out")));
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] { return kvtest::ReadFile(dir.file("server.out")).find("listening") != std::string::npos; }));
    }
    void Send(const Json::Value& cmd) {
        bus->Post(cc_msg::MakeRunJsonCmdMsg("orv.conn.send.jsoncmd", cmd), utils::mbus::MsgParams());
    }
    Json::Value Get(const std::string& url, bool follow = false) {
        Json::Value cmd;
        cmd["cmd"] = "http_proxy.request";
        cmd["uid"] = "h1";
        cmd["args"]["url"] = url;
        cmd["args"]["method"] = "GET";
        cmd["args"]["follow_redirects"] = follow;
        return cmd;
    }
    std::string Url(const std::string& path) { return "http://127.0.0.2:" + std::to_string(port) + path; }
    std::vector<Json::Value> Fragments() {
        std::vector<Json::Value> out;
        for (size_t n = seen + 1;; ++n) {
            if (!cloud.WaitFor(n, 20000)) break;
            out.push_back(cloud.Messages()[n - 1]);
            if (!out.back()["has_more"].asBool()) break;
        }
        seen += out.size();
        return out;
    }
    static std::string Body(const std::vector<Json::Value>& fragments) {
        std::string joined;
        for (const Json::Value& f : fragments) {
            std::string part;
            EXPECT_TRUE(utils::Base64Decode(f["args"]["body"].asString(), &part));
            joined += part;
        }
        return joined;
    }

    kvtest::TempDir dir;
    int port = kvtest::FreeTcpPort();
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("hp");
    plugin_test::Collector cloud{bus, "cloud_ctx", "orv.conn.send.aux.jsoncmd"};
    std::unique_ptr<HttpProxyRequestHandler> handler;
    std::unique_ptr<kvtest::Process> server;
    size_t seen = 0;
};

}  // namespace

TEST_F(HttpProxyFixture, AnswersArriveInFragmentsOfTheChunkSize) {
    Json::Value cmd = Get(Url("/len/2500"));
    cmd["chunk_size"] = 1000;
    Send(cmd);
    std::vector<Json::Value> f = Fragments();
    ASSERT_EQ(3u, f.size());
    EXPECT_EQ(200, f[0]["args"]["status"].asInt());
    EXPECT_EQ("OK", f[0]["args"]["reason"].asString());
    EXPECT_EQ("2500", f[0]["args"]["headers"]["Content-Length"].asString());
    EXPECT_FALSE(f[1]["args"].isMember("status"));
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(i, f[i]["chunk_num"].asUInt());
        EXPECT_EQ("http_proxy.reply", f[i]["cmd"].asString());
    }
    EXPECT_EQ(FilePattern(2500), Body(f));

    cmd = Get(Url("/len/2000"));
    cmd["chunk_size"] = 1000;
    Send(cmd);
    f = Fragments();
    EXPECT_EQ(2u, f.size());  // no empty trailing fragment

    Json::Value chunked = Get(Url("/chunked/3000"));
    chunked["args"]["decode_chunked_encoding"] = true;
    Send(chunked);
    EXPECT_EQ(FilePattern(3000), Body(Fragments()));

    Send(Get(Url("/nocontent")));
    f = Fragments();
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(204, f[0]["args"]["status"].asInt());
    EXPECT_EQ("", f[0]["args"]["body"].asString());

    Send(Get(Url("/redirect")));
    f = Fragments();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(302, f[0]["args"]["status"].asInt());
    Send(Get(Url("/redirect"), true));
    f = Fragments();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(200, f[0]["args"]["status"].asInt());
    EXPECT_EQ(FilePattern(10), Body(f));
}

TEST_F(HttpProxyFixture, LocalAddressesStallsAndBadRequests) {
    // Loopback (and its IPv4-mapped form) is refused before any byte goes out.
    for (const std::string host : {"127.0.0.1", "[::ffff:127.0.0.1]", "[::1]", "0.0.0.0"}) {
        SCOPED_TRACE(host);
        Send(Get("http://" + host + ":" + std::to_string(port) + "/len/10"));
        std::vector<Json::Value> f = Fragments();
        ASSERT_EQ(1u, f.size());
        EXPECT_EQ(-1, f[0]["args"]["status"].asInt());
        EXPECT_EQ("Internal Error", f[0]["args"]["reason"].asString());
    }

    // A server that stalls runs into the request's time-out; the next is served.
    Json::Value stall = Get(Url("/stall"));
    stall["args"]["timeout"] = 1;
    Send(stall);
    std::vector<Json::Value> f = Fragments();
    ASSERT_FALSE(f.empty());
    EXPECT_FALSE(f.back()["has_more"].asBool());
    EXPECT_FALSE(f.back()["args"]["error"].asString().empty()) << f.back();

    Json::Value badBody = Get(Url("/len/10"));
    badBody["args"]["body"] = "***";
    Json::Value crlf = Get(Url("/len/10"));
    crlf["args"]["headers"]["X-A"] = "b\r\nInjected: yes";
    Json::Value ftp = Get("ftp://127.0.0.2/x");
    Json::Value badType = Get(Url("/len/10"));
    badType["args"]["follow_redirects"] = "yes";
    for (const Json::Value& bad : {badBody, crlf, ftp, badType}) Send(bad);  // logged, not answered
    Send(Get(Url("/len/5")));
    f = Fragments();
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(FilePattern(5), Body(f));
}

