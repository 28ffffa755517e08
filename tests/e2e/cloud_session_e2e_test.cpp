// koravel-server with a cloud account, and a viewer beyond the relay: the
// viewer logs in on a data connection the relay opened, gets the demo
// camera's live video (which ffprobe decodes), status, camera names and the
// link state, an error reply for a command the server does not know, and is
// turned away for a damaged login or an oversized packet.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/relay_mock.h>
#include <kvtest/test_certs.h>

#include "server_run.h"

namespace {

const std::chrono::seconds kStopBudget(20);

Json::Value Parse(const std::string& text) {
    Json::Value v;
    std::istringstream in(text);
    Json::CharReaderBuilder b;
    std::string errors;
    if (!Json::parseFromStream(b, in, &v, &errors)) return Json::Value();
    return v;
}

template <class T>
void Put(std::string& hex, T v) {
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < sizeof(T); ++i) {
        const unsigned byte = unsigned(uint64_t(v) >> (8 * i)) & 0xFF;
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
}

// A live H.264 request (transcode mode 1: the demo camera is a raw source)
// at the camera's size and rate, from its newest key frame.
std::string LiveRequest(int32_t camera) {
    std::string h;
    Put(h, camera);
    Put(h, int32_t(8));
    for (uint16_t v : {0, 0, 0, 25, 1000}) Put(h, uint16_t(v));
    Put(h, int32_t(-1));
    Put(h, uint16_t(0));
    Put(h, int32_t(0));
    Put(h, uint32_t(0));
    Put(h, uint16_t(1));
    Put(h, int64_t(-1));
    Put(h, uint16_t(1));
    Put(h, uint8_t(0));
    Put(h, uint8_t(0));
    Put(h, uint8_t(100));
    return h;
}

uint32_t U32(const std::string& hex, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(std::stoul(hex.substr((at + i) * 2, 2), nullptr, 16)) << (8 * i);
    return v;
}

bool Connected(const e2e::ServerRun& server) {
    const Json::Value v = e2e::JsonGet(server.Url("/koravel_connect_info"));
    return v.isObject() && v["connection"].asBool();
}

class ServerCloudSession : public ::testing::Test {
protected:
    void SetUp() override {
        ca.reset(new kvtest::TestCa(certs.path()));
        kvtest::LeafOptions leaf;
        leaf.name = "relay";
        leaf.commonName = "localhost";
        leaf.dnsNames = {"localhost"};
        const kvtest::CertFiles files = ca->Issue(leaf);
        mock.reset(new kvtest::RelayMock(files.cert, files.key, 91, "v1ewer-acc"));
        ::setenv("KORAVEL_OPENSSL_CA_FILE", ca->CaCertPath().c_str(), 1);
        server.Start();
        ASSERT_TRUE(server.WaitRunning()) << server.Output();
        ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
        server.EditConfig([&](Json::Value& c) {
            c["account"]["uin"] = 91;
            c["account"]["password"] = "v1ewer-acc";
            c["network"]["koravelProxyHost"] = "localhost";
            c["network"]["koravelProxyPort"] = mock->port();
            c["network"]["koravelProxyTimerPeriod"] = 200;
        });
        server.UseFreePort();
        server.Start();
        ASSERT_TRUE(server.WaitRunning()) << server.Output();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Connected(server); }, std::chrono::seconds(30)))
            << server.Log() << mock->Log();
    }
    void TearDown() override { EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log(); }

    Json::Value View(const std::vector<std::string>& args) {
        const std::string line = mock->RunViewer(args);
        Json::Value v = Parse(line);
        EXPECT_TRUE(v.isObject()) << line << "\n" << mock->Log() << server.Log();
        return v;
    }

    kvtest::TempDir certs;
    std::unique_ptr<kvtest::TestCa> ca;
    std::unique_ptr<kvtest::RelayMock> mock;
    e2e::ServerRun server;
};

TEST_F(ServerCloudSession, AViewerBeyondTheRelayGetsLiveVideoThatDecodes) {
    const std::string file = certs.file("live.h264");
    const Json::Value v = View({"--send", "1:" + LiveRequest(1), "--frames", "60", "--out", file, "--idle-ms", "20000"});
    ASSERT_EQ(3, v["login"]["command"].asInt());
    const std::string login = v["login"]["hex"].asString();
    ASSERT_EQ(16u, login.size()) << login;
    EXPECT_EQ(1u, U32(login, 0));
    EXPECT_GE(U32(login, 4), 1u);  // the demo camera at least
    ASSERT_EQ(60, v["frames"].asInt()) << v.toStyledString() << server.Log();
    EXPECT_EQ(0, v["bad_frames"].asInt());
    EXPECT_GE(v["keys"].asInt(), 1);
    EXPECT_TRUE(v["monotonic"].asBool());
    EXPECT_EQ(0x19, v["flags"][0].asInt());  // starts on a key frame
    EXPECT_EQ(640, v["width"].asInt());
    EXPECT_EQ(480, v["height"].asInt());
    // Frame times are on the relay's clock, near ours here.
    EXPECT_LT(std::llabs(v["last_time"].asInt64() - int64_t(time(nullptr)) * 1000), 120000);
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(file));
    std::string frames;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-show_entries", "frame=key_frame", "-of", "csv=p=0",
                 file},
                &frames);
    EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 55) << frames;
}

TEST_F(ServerCloudSession, StatusNamesLinkStateAndErrorRepliesAnswerTheViewer) {
    const Json::Value v = View({"--send", "2:", "--send", "40:", "--send", "71:", "--send", "77:0102", "--send", "6:aa",
                                "--idle-ms", "3000"});
    ASSERT_EQ(4u, v["replies"].size()) << v.toStyledString();
    const Json::Value& status = v["replies"][0];
    EXPECT_EQ(2, status["command"].asInt());
    const std::string s = status["hex"].asString();
    ASSERT_GE(U32(s, 0), 1u);
    EXPECT_EQ(1u, U32(s, 4));        // the demo camera's id
    EXPECT_EQ(0xC1u, U32(s, 8) & 0xC1);  // active, recording continuously
    EXPECT_EQ(40, v["replies"][1]["command"].asInt());
    EXPECT_EQ(71, v["replies"][2]["command"].asInt());
    EXPECT_EQ("01000000", v["replies"][2]["hex"].asString());
    EXPECT_EQ(200, v["replies"][3]["command"].asInt());
    EXPECT_EQ("4d00000003000000", v["replies"][3]["hex"].asString());
    EXPECT_FALSE(v["closed"].asBool());
}

TEST_F(ServerCloudSession, DamagedLoginsAndOversizedPacketsCloseTheConnection) {
    // One string without its second NUL: refused, then closed.
    Json::Value v = View({"--login-hex", "61626300", "--idle-ms", "10000"});
    EXPECT_EQ("00000000", v["login"]["hex"].asString()) << v.toStyledString();
    EXPECT_TRUE(v["closed"].asBool());
    // A request before the login: closed without a reply.
    v = View({"--no-login", "--send", "2:", "--idle-ms", "10000"});
    EXPECT_EQ(0u, v["replies"].size());
    EXPECT_TRUE(v["closed"].asBool());
    // 4 MiB + 1 announced after the login: closed.
    v = View({"--header", "1001:4194305", "--idle-ms", "10000"});
    EXPECT_EQ(1u, U32(v["login"]["hex"].asString(), 0));
    EXPECT_TRUE(v["closed"].asBool());
    // The server still serves the next viewer.
    v = View({"--send", "71:", "--idle-ms", "3000"});
    ASSERT_EQ(1u, v["replies"].size()) << v.toStyledString();
    EXPECT_FALSE(server.Log().find("v1ewer-acc") != std::string::npos);
}

}  // namespace
