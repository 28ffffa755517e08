// koravel-server with a cloud account, and a viewer beyond the relay: the
// viewer logs in on a data connection the relay opened, gets the demo
// camera's live video (which ffprobe decodes), status, camera names and the
// link state, an error reply for a command the server does not know, and is
// turned away for a damaged login or an oversized packet.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/relay_mock.h>
#include <kvtest/test_certs.h>

#include "cloud_packets.h"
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

using e2e::HexU32;
using e2e::I64;
using e2e::LiveRequest;
using e2e::PictureHashes;
using e2e::PlayRequest;
using e2e::PutHex;
using e2e::Range;

std::string RecordAt(int32_t camera, int64_t time) {
    std::string h = Range(camera, 0, 0);
    PutHex(h, time);
    return h;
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
            // Records of three seconds: listed and played back soon.
            Json::Value& a = c.isMember("archive") ? c["archive"] : c["archives"][0];
            a["maxFragmentDuration"] = 3;
            Configure(c);
        });
        server.UseFreePort();
        server.Start();
        ASSERT_TRUE(server.WaitRunning()) << server.Output();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(server); }, std::chrono::seconds(30)))
            << server.Log() << mock->Log();
    }
    void TearDown() override { EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log(); }
    virtual void Configure(Json::Value&) {}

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

// In both modes: video made for the viewer (1), and the camera's stream as
// it is (0), which for the demo camera (a source of pictures) is the
// server's own encoding of it; that one used to close the connection.
TEST_F(ServerCloudSession, AViewerBeyondTheRelayGetsLiveVideoThatDecodes) {
    for (uint16_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        const std::string file = certs.file("live-" + std::to_string(mode) + ".h264");
        const Json::Value v = View(e2e::LiveViewArgs(1, 60, file, mode));
        ASSERT_EQ(3, v["login"]["command"].asInt());
        const std::string login = v["login"]["hex"].asString();
        ASSERT_EQ(16u, login.size()) << login;
        EXPECT_EQ(1u, HexU32(login, 0));
        EXPECT_GE(HexU32(login, 4), 1u);  // the demo camera at least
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
        EXPECT_FALSE(v["closed"].asBool()) << v.toStyledString();
    }
}

// The channel commands number camera 1 "cam_id" 65536; a viewer that names
// it so, beyond the relay or over HTTP, gets camera 1, live and recorded.
TEST_F(ServerCloudSession, GivenCameraOneNamedByItsCamId_ThenLiveAndRecordsAreCameraOnes) {
    const Json::Value channels = e2e::JsonCmd(server, "device.channel.get");
    ASSERT_EQ(65536, channels["result"][0]["channels"][0]["cam_id"].asInt()) << channels.toStyledString();
    for (int32_t camera : {1, 65536}) {
        SCOPED_TRACE(camera);
        const Json::Value v = View(e2e::LiveViewArgs(camera, 20));
        EXPECT_EQ(20, v["frames"].asInt()) << v.toStyledString() << server.Log();
        EXPECT_FALSE(v["closed"].asBool()) << v.toStyledString();
        EXPECT_EQ("h264,640,480", e2e::ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(camera))));
    }
    const Json::Value records = e2e::WaitForRecords(server, 1, std::chrono::seconds(60));
    ASSERT_GE(records.size(), 1u) << server.Log();
    const std::string range = "&startTime=0&endTime=" + std::to_string(records[0]["endTime"].asInt64());
    EXPECT_EQ(e2e::JsonGet(server.Url("/archive/list?camera=1" + range)),
              e2e::JsonGet(server.Url("/archive/list?camera=65536" + range)));
}

// The cloud's file commands reach into the archive's folder and nowhere else.
TEST_F(ServerCloudSession, GivenFileCommandsFromTheCloud_ThenTheArchiveFolderIsServedAndOthersRefused) {
    const Json::Value config = server.Config();
    const std::string archive = (config.isMember("archive") ? config["archive"] : config["archives"][0])["path"].asString();
    ASSERT_FALSE(archive.empty()) << config.toStyledString();
    ASSERT_GE(e2e::WaitForRecords(server, 1, std::chrono::seconds(60)).size(), 1u) << server.Log();
    // The reply of the command with that uid on the main connection.
    auto ask = [&](const std::string& uid, const std::string& path) {
        Json::Value cmd;
        cmd["cmd"] = "device.fs.ls";
        cmd["uid"] = uid;
        cmd["args"]["path"] = path;
        const Json::Value sent = Parse(mock->Command("{\"cmd\":\"send\",\"id\":0,\"command\":1001,\"hex\":\"" +
                                                     e2e::HexText(Json::FastWriter().write(cmd)) + "00\"}"));
        EXPECT_FALSE(sent.isMember("error")) << sent.toStyledString();
        Json::Value reply;
        kvtest::WaitUntil(
            [&] {
                const Json::Value state = Parse(mock->Command(R"({"cmd":"state"})"));
                for (const Json::Value& p : state["packets"]) {
                    if (p["id"].asInt() != 0 || p["command"].asInt() != 1001) continue;
                    const Json::Value r = Parse(e2e::TextOfHex(p["hex"].asString()));
                    if (r["uid"].asString() == uid) reply = r;
                }
                return !reply.isNull();
            },
            std::chrono::seconds(20), std::chrono::milliseconds(200));
        return reply;
    };
    const Json::Value listed = ask("fs-archive", archive);
    EXPECT_EQ(200, listed["args"]["status"].asInt()) << listed.toStyledString() << server.Log();
    EXPECT_GE(listed["args"]["result"].size(), 1u) << listed.toStyledString();
    const Json::Value outside = ask("fs-work", server.WorkDir());
    EXPECT_EQ(403, outside["args"]["status"].asInt()) << outside.toStyledString();
}

// The session with the demo camera not recording, so that a record's
// converter does not come in beside its viewer's. The camera's own encoder
// (the pre-recording's, which keeps every picture) still does: on a machine
// with no processor to spare it comes first, and a viewer's converter then
// encodes one picture a second.
class ServerCloudFlood : public ServerCloudSession {
protected:
    void Configure(Json::Value& c) override { c["cameras"][0]["recordType"] = "disable"; }
};

// Live video while the stream-information subscription is on and plug-in
// commands keep coming (20 a second; KV_CLOUD_FLOOD_SECONDS long, 6 by
// default): every command is answered and the frames keep flowing, at least
// the picture a second a viewer gets on a machine with no processor to spare.
TEST_F(ServerCloudFlood, LiveVideoFlowsWhileSubscriptionsAndCommandsFlood) {
    const char* configured = std::getenv("KV_CLOUD_FLOOD_SECONDS");
    const int seconds = configured && std::atoi(configured) > 0 ? std::atoi(configured) : 6;
    const int count = seconds * 20;
    const std::string command =
        e2e::HexText(R"({"cmd":"plugin","type":"request","args":{"plugin":"archive_status"}})") + "00";
    const Json::Value v =
        View({"--send", "1:" + LiveRequest(1), "--send", "52:01", "--every",
              "1001:" + command + ":50:" + std::to_string(count), "--seconds", std::to_string(seconds + 60),
              "--idle-ms", "15000"});
    EXPECT_EQ(count, v["every_sent"].asInt()) << v.toStyledString();
    EXPECT_EQ(count, v["every_replies"].asInt()) << v.toStyledString() << server.Log();
    EXPECT_FALSE(v["closed"].asBool());
    EXPECT_EQ(0, v["bad_frames"].asInt());
    EXPECT_TRUE(v["monotonic"].asBool());
    // The animation sends 25 frames a second. While the camera's encoder is
    // held up the viewer's converter encodes one a second (two busy cores
    // gave 7 frames in 5.3 s, gaps up to 1,056 ms): two seconds without one
    // is a loss, and the frames span the flood but its last two seconds.
    EXPECT_LT(v["max_gap"].asInt64(), 2000) << v.toStyledString() << server.Log();
    EXPECT_GE(v["last_time"].asInt64() - v["first_time"].asInt64(), (seconds - 2) * 1000)
        << v.toStyledString() << server.Log();
}

TEST_F(ServerCloudSession, AViewerBeyondTheRelaySearchesAndPlaysTheRecords) {
    const std::string list = server.Url("/archive/list?camera=1&startTime=0&endTime=4102444800");
    Json::Value records;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            records = e2e::JsonGet(list);
            // A record of at least a second (the first start, stopped at
            // once, may leave a short one first).
            if (!records.isArray()) return false;
            for (const Json::Value& r : records)
                if (r["duration"].asInt64() >= 1000) return true;
            return false;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500)))
        << server.Log();
    const int64_t first = records[0]["startTime"].asInt64();
    int64_t start = first;
    for (const Json::Value& r : records)
        if (r["duration"].asInt64() >= 1000) {
            start = r["startTime"].asInt64();
            break;
        }

    // Records (31), days (36) and the record at the first one's start (37).
    Json::Value v = View({"--send", "31:" + Range(1, 0, 4102444800000LL), "--send", "36:" + Range(1, 0, 4102444800000LL),
                          "--send", "37:" + RecordAt(1, start), "--send",
                          "39:" + Range(1, 0, 4102444800000LL), "--replies", "4", "--idle-ms", "10000"});
    ASSERT_EQ(4u, v["replies"].size()) << v.toStyledString() << server.Log();
    Json::Value byCommand;
    for (const Json::Value& r : v["replies"]) byCommand[std::to_string(r["command"].asInt())] = r["hex"];
    const std::string found = byCommand["31"].asString();
    ASSERT_GE(found.size(), 2u * (20 + 44 + 4)) << v.toStyledString();
    EXPECT_GE(HexU32(found, 0), records.size());
    EXPECT_EQ(first, I64(found, 20 + 28));  // the first entry's begin
    EXPECT_EQ(HexU32(found, 0), HexU32(found, 20 + 44 * HexU32(found, 0)));
    const std::string days = byCommand["36"].asString();
    EXPECT_EQ("0100", days.substr(0, 4)) << days;
    const std::string info = byCommand["37"].asString();
    EXPECT_EQ(1u, HexU32(info, 0));
    EXPECT_EQ(start, I64(info, 8));
    EXPECT_EQ("00000000", byCommand["39"].asString());
    EXPECT_FALSE(v["closed"].asBool());

    // Playback of the first record: 340 first, frames, the end of stream.
    const std::string file = certs.file("record.h264");
    v = View({"--send", "32:" + PlayRequest(1, start), "--out", file, "--idle-ms", "20000"});
    EXPECT_EQ(340, v["archive_first"].asInt()) << v.toStyledString() << server.Log();
    EXPECT_EQ(start, v["record"]["begin"].asInt64());
    EXPECT_TRUE(v["eos"].isString()) << v.toStyledString();
    EXPECT_GE(v["archive_frames"].asInt(), 20);
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(file));
    const std::vector<std::string> cloud = PictureHashes(file, 20);
    const std::vector<std::string> http =
        PictureHashes(server.Url("/flv/archive?camera=1&startTime=" + std::to_string(start)), 20);
    ASSERT_EQ(20u, cloud.size());
    EXPECT_EQ(http, cloud);

    // A close mid-playback: the next viewer is served at once.
    v = View({"--send", "32:" + PlayRequest(1, start), "--idle-ms", "200", "--seconds", "1"});
    v = View({"--send", "71:", "--replies", "1", "--idle-ms", "10000"});
    EXPECT_EQ(1u, v["replies"].size());
}

TEST_F(ServerCloudSession, StatusNamesLinkStateAndErrorRepliesAnswerTheViewer) {
    const Json::Value v = View({"--send", "2:", "--send", "40:", "--send", "71:", "--send", "77:0102", "--send", "6:aa",
                                "--send", "50:", "--send", "77:", "--send", "77:", "--replies", "7", "--idle-ms", "10000"});
    ASSERT_EQ(7u, v["replies"].size()) << v.toStyledString();
    const Json::Value& status = v["replies"][0];
    EXPECT_EQ(2, status["command"].asInt());
    const std::string s = status["hex"].asString();
    ASSERT_GE(HexU32(s, 0), 1u);
    EXPECT_EQ(1u, HexU32(s, 4));        // the demo camera's id
    EXPECT_EQ(0xC1u, HexU32(s, 8) & 0xC1);  // active, recording continuously
    // The names as the user set them, then the ids in the same order.
    const Json::Value& names = v["replies"][1];
    EXPECT_EQ(40, names["command"].asInt());
    const std::string n = names["hex"].asString();
    ASSERT_EQ(HexU32(s, 0), HexU32(n, 0));
    const std::string bytes = e2e::TextOfHex(n);
    size_t at = 4;
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < HexU32(n, 0) && at < bytes.size(); ++i) {
        const size_t end = bytes.find('\0', at);
        ASSERT_NE(std::string::npos, end) << n;
        texts.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_FALSE(texts.empty()) << n;
    EXPECT_EQ("Demo camera", texts[0]);
    EXPECT_EQ(1u, HexU32(n, at));
    EXPECT_EQ(71, v["replies"][2]["command"].asInt());
    EXPECT_EQ("01000000", v["replies"][2]["hex"].asString());
    EXPECT_EQ(200, v["replies"][3]["command"].asInt());
    EXPECT_EQ("4d00000003000000", v["replies"][3]["hex"].asString());
    EXPECT_FALSE(v["closed"].asBool());
    // Command 50 is answered through the connection's sender and the unknown
    // commands after it at once, so its reply may come after theirs.
    Json::Value serverInfo;
    int unknownAnswered = 0;
    for (Json::ArrayIndex i = 4; i < v["replies"].size(); ++i) {
        const int command = v["replies"][i]["command"].asInt();
        if (command == 1001) serverInfo = v["replies"][i];
        unknownAnswered += command == 200;
    }
    // Every unknown command is answered; the log says so once a minute.
    EXPECT_EQ(2, unknownAnswered) << v.toStyledString();
    const std::string log = server.Log();
    EXPECT_EQ(1u, e2e::CountOf(log, "a viewer through the cloud link asked for command 77, which this server does not "
                                    "serve; it is answered so"));

    // Command 50: the server information as it is now, as /cc_info has it.
    ASSERT_TRUE(serverInfo.isObject()) << v.toStyledString();
    const std::string hex = serverInfo["hex"].asString();
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += char(std::stoul(hex.substr(i, 2), nullptr, 16));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\0', text.back());
    const Json::Value info = Parse(text.substr(0, text.size() - 1));
    EXPECT_EQ("cc_info", info["cmd"].asString()) << text;
    EXPECT_EQ("0.0.0.10", info["args"]["proto_version"].asString());
    EXPECT_TRUE(info["args"]["local_view"].isMember("password_set"));
    EXPECT_FALSE(info["args"]["local_view"].isMember("password"));
    bool archiveRecord = false;
    for (const Json::Value& f : info["args"]["functions"]) archiveRecord |= f.asString() == "archive_record";
    EXPECT_TRUE(archiveRecord);
    const Json::Value local = e2e::JsonGet(server.Url("/cc_info"));
    EXPECT_EQ(info["args"]["functions"], local["functions"]) << local.toStyledString();
    EXPECT_EQ("0.0.0.10", local["proto_version"].asString());

    // The session's plug-ins answer the HTTP plug-in route.
    auto plugin = [&](const std::string& pathAndQuery, bool post) {
        std::string body;
        EXPECT_EQ(200, e2e::HttpStatus(server.Url(pathAndQuery), &body, post ? "{}" : "")) << pathAndQuery;
        return Parse(body)["args"];
    };
    const Json::Value all = plugin("/plugin/archive_status", false);
    EXPECT_TRUE(all["success"].asBool()) << all.toStyledString();
    EXPECT_TRUE(Parse(all["response"].asString())["archives"].isArray()) << all.toStyledString();
    EXPECT_EQ(Parse(all["response"].asString())["archives"].size(),
              Parse(plugin("/plugin/archive_status?camera=-1", false)["response"].asString())["archives"].size());
    EXPECT_TRUE(plugin("/plugin/stream_prebuffer?camera=1&state=on&substream=high", true)["success"].asBool());
    EXPECT_FALSE(plugin("/plugin/stream_prebuffer?camera=1&state=on&substream=best", true)["success"].asBool());
    EXPECT_TRUE(plugin("/plugin/mute_server?camera=1", false)["success"].asBool());  // GET changes nothing
    EXPECT_NE(200, e2e::HttpStatus(server.Url("/plugin/kill?signal=SIGTERM"), nullptr, "{}"));  // not built in

    // The same plug-in as a JSON command beyond the relay (command 1001).
    std::string hexCmd;
    for (unsigned char c : std::string(R"({"cmd":"plugin","type":"request","args":{"plugin":"archive_status"}})"))
        PutHex(hexCmd, uint8_t(c));
    hexCmd += "00";
    const Json::Value j = View({"--send", "1001:" + hexCmd, "--replies", "1", "--idle-ms", "10000"});
    ASSERT_EQ(1u, j["replies"].size()) << j.toStyledString() << server.Log();
    const std::string replyText = e2e::TextOfHex(j["replies"][0]["hex"].asString());
    const Json::Value answer = Parse(replyText);
    EXPECT_EQ("plugin", answer["cmd"].asString()) << replyText;
    EXPECT_EQ("response", answer["type"].asString());
    EXPECT_TRUE(answer["args"]["success"].asBool());
    // An "invoke" result is the plug-in's reply text as a JSON string.
    EXPECT_EQ(Parse(all["response"].asString())["archives"].size(),
              Parse(Parse(answer["args"]["response"].asString()).asString())["archives"].size())
        << replyText;
    // Garbage as a JSON command closes the connection without a reply.
    const Json::Value bad = View({"--send", "1001:7b7b00", "--idle-ms", "5000"});
    EXPECT_TRUE(bad["closed"].asBool());
    EXPECT_EQ(0u, bad["replies"].size());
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
    EXPECT_EQ(1u, HexU32(v["login"]["hex"].asString(), 0));
    EXPECT_TRUE(v["closed"].asBool());
    // The server still serves the next viewer.
    v = View({"--send", "71:", "--replies", "1", "--idle-ms", "10000"});
    ASSERT_EQ(1u, v["replies"].size()) << v.toStyledString();
    EXPECT_FALSE(server.Log().find("v1ewer-acc") != std::string::npos);
}

// The demo camera recording on events only (no detector runs on it).
class ServerCloudSessionOnEvents : public ServerCloudSession {
protected:
    void Configure(Json::Value& c) override {
        c["cameras"][0]["recordType"] = "motion";
        c["cameras"][0]["recordState"] = "on";
        c["archive"]["postRecordTime"] = 1000;
    }
    // How often the server log says text.
    size_t LogCount(const std::string& text) const {
        const std::string log = server.Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // Waits until a recording that started ends and its record is listed.
    void WaitRecorded(size_t stops, const std::string& list, Json::Value* records) {
        const size_t listed = records->size();
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                if (LogCount(": stops\n") <= stops) return false;
                *records = e2e::JsonGet(list);
                return records->isArray() && records->size() > listed;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(300)))
            << server.Log();
    }
};

// Command 70: one item asking camera's recording for durationMs.
std::string EventRequest(uint32_t command, int32_t camera, uint32_t durationMs) {
    std::string h;
    PutHex(h, int64_t(1));
    PutHex(h, int64_t(2));
    PutHex(h, uint32_t(3));
    PutHex(h, int64_t(time(nullptr)) * 1000);
    PutHex(h, uint32_t(1));
    PutHex(h, command);
    PutHex(h, camera);
    PutHex(h, durationMs);
    PutHex(h, uint32_t(0));
    return h;
}

TEST_F(ServerCloudSessionOnEvents, EventsRecordTheCameraPushToTalkIsTakenAndPtzNeedsADevice) {
    const std::string list = server.Url("/archive/list?camera=1&startTime=0&endTime=4102444800");
    // Records of the first start (recording all the time) may be listed.
    Json::Value records = e2e::JsonGet(list);
    ASSERT_TRUE(records.isArray()) << records.toStyledString();

    // Push-to-talk (8 bytes of sound, PCM at 8 kHz): no reply, the connection stays.
    std::string talk;
    PutHex(talk, int32_t(1));
    PutHex(talk, uint32_t(8));
    PutHex(talk, uint64_t(0x0102030405060708ULL));
    for (uint32_t v : {0u, 8000u, 1u}) PutHex(talk, v);
    // Command 2 ("turn off", any other than 1) and a zero duration do nothing.
    Json::Value v = View({"--send", "81:" + talk, "--send", "70:" + EventRequest(2, 1, 2000), "--send",
                          "70:" + EventRequest(1, 1, 0), "--send", "71:", "--replies", "1", "--idle-ms", "10000"});
    ASSERT_EQ(1u, v["replies"].size()) << v.toStyledString() << server.Log();
    EXPECT_EQ(71, v["replies"][0]["command"].asInt());
    EXPECT_FALSE(v["closed"].asBool());

    // A camera without a PTZ device: no reply, and the connection is closed.
    std::string ptz;
    for (int32_t x : {1, 0, 0}) PutHex(ptz, x);
    v = View({"--send", "60:" + ptz, "--idle-ms", "5000"});
    EXPECT_EQ(0u, v["replies"].size()) << v.toStyledString();
    EXPECT_TRUE(v["closed"].asBool());

    // An event asks for two seconds of recording: a record is listed.
    size_t stops = LogCount(": stops\n");
    v = View({"--send", "70:" + EventRequest(1, 1, 2000), "--send", "71:", "--replies", "1", "--idle-ms", "10000"});
    ASSERT_EQ(1u, v["replies"].size()) << v.toStyledString();
    EXPECT_FALSE(v["closed"].asBool());
    WaitRecorded(stops, list, &records);

    // The relay on the control connection: detection for camera 1 named
    // twice, then a manual recording started (107) and stopped (108): the
    // link stays and the recording is listed.
    const size_t logins = Parse(mock->Command(R"({"cmd":"state"})"))["logins"].size();
    std::string cameras;
    for (uint32_t x : {2u, 1u, 1u}) PutHex(cameras, x);
    std::string camera;
    PutHex(camera, uint32_t(1));
    auto control = [&](int command, const std::string& hex) {
        const Json::Value answer =
            Parse(mock->Command("{\"cmd\":\"send\",\"id\":0,\"command\":" + std::to_string(command) +
                                ",\"hex\":\"" + hex + "\"}"));
        EXPECT_FALSE(answer.isMember("error")) << answer.toStyledString();
    };
    control(106, cameras);
    EXPECT_TRUE(
        kvtest::WaitUntil([&] { return LogCount("again; it stays subscribed once") > 0; }, std::chrono::seconds(20)));
    const size_t starts = LogCount(": starts\n");
    stops = LogCount(": stops\n");
    control(107, camera);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return LogCount(": starts\n") > starts; }, std::chrono::seconds(20)))
        << server.Log();
    // A manual record has no pre- or post-recording: stopped within a frame
    // interval of its start it would hold one picture, and the archive keeps
    // no record of no duration. It runs for a second, as a user's would.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    control(108, camera);
    WaitRecorded(stops, list, &records);
    const Json::Value state = Parse(mock->Command(R"({"cmd":"state"})"));
    EXPECT_TRUE(state["main"].asBool());
    EXPECT_EQ(logins, state["logins"].size()) << mock->Log();
}

}  // namespace
