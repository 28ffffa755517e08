// koravel-server from outside: what a new user starts with one command, and
// what a client sees of it over HTTP with real tools (curl, ffprobe, ffmpeg).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/pkst_peer.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>
#include <onvif_utils/device.h>
#include <onvif_utils/media/MediaResponseParsers.h>
#include <onvif_utils/media/media_requests.h>
#include <onvif_utils/onvif_transport.h>
#include <utils/base64.h>

#include "server_run.h"

namespace {

using e2e::ChannelArgs;
using e2e::ExpectPlays;
using e2e::HttpStatus;
using e2e::JsonGet;
using e2e::JsonCmd;
using e2e::ProbeAudio;
using e2e::ProbeVideo;
using e2e::PutChannel;
using e2e::ServerRun;
using e2e::WaitForRecords;
using e2e::WallMs;
using std::chrono::seconds;

// A clean stop of the server takes less than this.
const auto kStopBudget = seconds(30);

// The text after `label` on the line of the output that holds it.
std::string Printed(const std::string& output, const std::string& label) {
    const size_t at = output.find(label);
    if (at == std::string::npos) return std::string();
    const size_t end = output.find('\n', at);
    return output.substr(at + label.size(), end == std::string::npos ? std::string::npos : end - at - label.size());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A command prefix under which a folder whose write bits are removed takes
// no new file, wherever it lies, while the files in it stay writable. Mode
// bits alone do that for a user; root passes them by its capabilities, so
// for root the prefix drops those that override mode bits (root stays the
// owner of the work directory and of the checkout, and so still reaches the
// program below a private folder). False with the reason when that cannot
// be had.
bool NoNewFilePrefix(std::vector<std::string>* prefix, std::string* why) {
    prefix->clear();
    if (::geteuid() != 0) return true;
    const std::string setpriv = kvtest::FindProgram("setpriv");
    const std::string caps = "-dac_override,-dac_read_search,-fowner";
    if (!setpriv.empty() && kvtest::Run({setpriv, "--inh-caps=" + caps, "--bounding-set=" + caps, "true"}) == 0) {
        *prefix = {setpriv, "--inh-caps=" + caps, "--bounding-set=" + caps};
        return true;
    }
    *why = "running as root without capability control (setpriv --bounding-set): mode bits refuse root nothing";
    return false;
}

// Starts the server once (its first start writes the configuration), stops
// it, edits the configuration and starts it again on a port of its own, as
// a user changes what a start reads.
void StartEdited(ServerRun& server, const std::function<void(Json::Value&)>& edit) {
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    server.EditConfig(edit);
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
}

// A client that keeps its connection open after one request (keep-alive),
// from the loopback address `from` (127.0.0.x).
class KeptConnection {
public:
    KeptConnection(int port, const std::string& target, const char* from = "127.0.0.1")
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
        connected_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof(source)) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                     ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    }
    ~KeptConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool Send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    // Everything the server sent until it closed the connection or nothing
    // came for `quiet`; *closed tells which.
    std::string Read(std::chrono::milliseconds quiet, bool* closed) {
        timeval tv{};
        tv.tv_sec = quiet.count() / 1000;
        tv.tv_usec = (quiet.count() % 1000) * 1000;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        std::string got;
        char buf[4096];
        *closed = false;
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
            if (n > 0) {
                got.append(buf, size_t(n));
                continue;
            }
            *closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            return got;
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

// The kinds of the streams ffprobe finds in url, one line each.
std::string StreamTypes(const std::string& url) {
    std::string out;
    std::vector<std::string> argv = kvtest::FfprobeQuickLook(30);
    argv.insert(argv.end(), {"-show_entries", "stream=codec_type", "-of", "csv=p=0", url});
    kvtest::Run(argv, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(ServerEndToEnd, GivenFirstStart_ThenThePrintedAddressesServeTheDemoCameraLiveAndRecordedToTokenHoldersOnly) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string out = server.Output();
    const std::string live = Printed(out, "Live video of \"Demo camera\" (FLV): ");
    const std::string preview = Printed(out, "Preview of \"Demo camera\" (JPEG): ");
    const std::string recordings = Printed(out, "Recordings of \"Demo camera\" (JSON): ");
    EXPECT_EQ(server.Url("/flv/live?camera=1"), live) << out;
    EXPECT_EQ(server.Url("/preview/live?camera=1"), preview) << out;
    EXPECT_EQ(server.Url("/archive/list?camera=1&startTime=0&endTime=4102444800"), recordings) << out;

    EXPECT_EQ("h264,640,480", ProbeVideo(live, 60));
    // The video alone is that one stream: the key frames' script tags make
    // no stream of their own.
    EXPECT_EQ("video", StreamTypes(server.Url("/flv/live?camera=1&streams=video")));
    std::string why;
    EXPECT_TRUE(e2e::FetchJpeg(preview, server.Dir().file("preview.jpg"), &why)) << why;

    // Without the token, or with another one, nothing is served.
    for (const std::string& url :
         {server.UrlWithoutToken("/flv/live?camera=1"), server.UrlWithoutToken("/preview/live?camera=1"),
          server.UrlWithoutToken("/flv/live?camera=1&authToken=00000000000000000000000000000000"),
          server.UrlWithoutToken("/status")})
        EXPECT_EQ(401, HttpStatus(url)) << url;

    // The camera records all the time: after some seconds its records are
    // listed, by day too, and they play back.
    const Json::Value records = WaitForRecords(server, 1, seconds(40));
    ASSERT_GE(records.size(), 1u) << server.Log();
    const Json::Value days = JsonGet(server.Url("/archive/days?camera=1&startTime=0&endTime=4102444800"));
    ASSERT_EQ(1u, days.size()) << days.toStyledString();
    EXPECT_GE(days[0]["recordsCount"].asInt(), 1);
    EXPECT_GE(records[0]["duration"].asInt64(), 1000);
    ExpectPlays(server.Url("/flv/archive?camera=1&startTime=" + std::to_string(records[0]["startTime"].asInt64())));
    EXPECT_EQ("video", StreamTypes(server.Url("/flv/archive?camera=1&streams=video&startTime=" +
                                              std::to_string(records[0]["startTime"].asInt64()))));

    // A second instance on the same work directory is refused and leaves the
    // first one running.
    std::string second;
    EXPECT_EQ(1, server.RunToEnd({}, &second));
    EXPECT_NE(std::string::npos, second.find("another instance is already running")) << second;
    EXPECT_TRUE(server.Running());

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();

    // The second start reuses the configuration and its token.
    const std::string token = server.Config()["localView"]["passwordHash"].asString();
    server.UseFreePort();
    const Json::Value config = server.Config();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_EQ(std::string::npos, server.Output().find("A default configuration was written"));
    EXPECT_EQ(config, server.Config());
    EXPECT_EQ(token, server.Config()["localView"]["passwordHash"].asString());
    EXPECT_EQ("h264,640,480", ProbeVideo(server.Url("/flv/live?camera=1")));
    // ... and the archive: the first run's records are there, and more come.
    const Json::Value again = WaitForRecords(server, records.size() + 1, seconds(40));
    ASSERT_GT(again.size(), records.size()) << server.Log();
    EXPECT_EQ(records[0], again[0]);
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A password of one's own in place of the hash: the start names where the
// token comes from rather than printing an empty one, and it is the MD5.
TEST(ServerEndToEnd, GivenOnlyALocalViewPassword_WhenStarted_ThenTheAddressesSayWhereTheTokenComesFromAndItWorks) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([](Json::Value& c) {
        c["localView"]["password"] = "my own p@ss";
        c["localView"].removeMember("passwordHash");
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string out = server.Output();
    EXPECT_NE(std::string::npos, out.find("The token (<token> below) is the MD5 of localView.password in ")) << out;
    EXPECT_NE(std::string::npos, out.find("/status?authToken=<token>\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("authToken=\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("my own p@ss")) << out;
    const std::string token = utils::Md5Hash(std::string("my own p@ss"), true);
    std::string body;
    EXPECT_EQ(200, HttpStatus(server.UrlWithoutToken("/status?authToken=" + token), &body)) << body;
    EXPECT_EQ(401, HttpStatus(server.UrlWithoutToken("/status?authToken="), &body)) << body;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Four times as fast sends every picture of a record, with its times a
// quarter of the recorded ones, in about a quarter of the record's time.
TEST(ServerEndToEnd, GivenARecord_WhenPlayedAtFourTimes_ThenEveryPictureComesPacedAtFourTimesTheRecordedPace) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const Json::Value records = WaitForRecordsWhere(
        server, 1, [](const Json::Value& r) { return r.size() > 0 && r[0]["duration"].asInt64() >= 8000; },
        seconds(60));
    ASSERT_GT(records.size(), 0u) << server.Log();
    const int64_t duration = records[0]["duration"].asInt64();
    const std::string file = server.Dir().file("x4.flv");
    const auto begin = std::chrono::steady_clock::now();
    std::string out;
    ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("curl"), "-sf", "-o", file,
                              server.Url("/flv/archive?camera=1&speed=4&startTime=" +
                                         std::to_string(records[0]["startTime"].asInt64()))},
                             &out))
        << out;
    const int64_t took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                             .count();
    EXPECT_GE(took, duration / 4 * 3 / 4) << "a record of " << duration << " ms";
    // Every picture, not key frames only, and the last one a quarter of the way.
    ASSERT_EQ(0, kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-select_streams", "v", "-show_entries",
                              "packet=pts_time", "-of", "csv=p=0", file},
                             &out))
        << out;
    std::istringstream lines(out);
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    ASSERT_FALSE(times.empty());
    EXPECT_GT(times.size(), size_t(duration / 1000 * 4)) << out;
    EXPECT_NEAR(duration / 4000.0, times.back(), duration / 4000.0 * 0.25) << out;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

TEST(ServerEndToEnd, GivenANewServer_WhenTheConfigurationOfTheServerAndCameraOneIsAsked_ThenEmptyRepliesKeepTheUid) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const char* requests[] = {
        R"({"cmd": "config.get", "uid": "cfg-server", "args": {"type": "server"}})",
        R"({"cmd": "config.get", "uid": "cfg-camera-1", "args": {"type": "camera", "camera": 1}})",
    };
    for (const char* request : requests) {
        std::string body;
        ASSERT_EQ(200, HttpStatus(server.Url("/jsoncmd"), &body, request)) << request << ": " << body;
        const Json::Value reply = e2e::ParseJsonText(body);
        const Json::Value sent = e2e::ParseJsonText(request);
        EXPECT_EQ("config.get.reply", reply["cmd"].asString()) << body;
        EXPECT_EQ(sent["uid"], reply["uid"]) << body;
        EXPECT_EQ(sent["args"]["type"], reply["args"]["type"]) << body;
        ASSERT_TRUE(reply["args"]["config"].isArray()) << body;
        EXPECT_EQ(0u, reply["args"]["config"].size()) << body;
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A wait of a process test that gives up prints the server's state: its
// log's last lines, /status and the cameras' state.
TEST(ServerEndToEnd, GivenAWaitThatGivesUp_ThenTheServersStateIsPrinted) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ::testing::internal::CaptureStderr();
    const bool came = kvtest::WaitUntil([] { return false; }, std::chrono::milliseconds(50));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(came);
    const std::vector<std::string> parts = {"== a wait gave up; the state then ==",
                                            "-- the server in " + server.Dir().path(), "its log's last lines:\n",
                                            "/status (200): null", "/streams/info (200): [{"};
    for (const std::string& part : parts)
        EXPECT_NE(std::string::npos, printed.find(part)) << part << " not in:\n" << printed;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Commands as a new user types them: a wrong shape is the user's mistake,
// answered 400 with the member named, and a command posted with curl's
// default content type (a form) is read as the JSON it is.
TEST(ServerEndToEnd, GivenCommandsOfTheWrongShapeOrWithoutTheirContentType_ThenTheReplyNamesTheMistakeOrServesThem) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    Json::Value remove(Json::objectValue);
    remove["config_state_id"] = JsonCmd(server, "device.channel.get")["config_state_id"];
    remove["channels"].append(327680);
    const Json::Value refused = JsonCmd(server, "device.channel.delete", remove);
    EXPECT_EQ(400, refused["status"].asInt()) << refused.toStyledString();
    EXPECT_NE(std::string::npos, refused["reason"].asString().find("args.channels[0]")) << refused.toStyledString();
    // A notice only the cloud link sends is refused with the reason, not left
    // unanswered, and changes nothing.
    std::string answer;
    EXPECT_EQ(403, HttpStatus(server.Url("/jsoncmd"), &answer, R"({"cmd": "server-deleted", "uid": "gone"})"));
    const Json::Value notice = e2e::ParseJsonText(answer)["args"];
    EXPECT_EQ(403, notice["status"].asInt()) << answer;
    EXPECT_NE(std::string::npos, notice["reason"].asString().find("cloud")) << answer;
    EXPECT_EQ(remove["config_state_id"], JsonCmd(server, "device.channel.get")["config_state_id"]);

    std::string body;
    const int status = kvtest::Run({kvtest::FindProgram("curl"), "-s", "-m", "15", "--data-binary",
                                    R"({"cmd": "device.channel.get", "uid": "plain"})", server.Url("/jsoncmd")},
                                   &body);
    ASSERT_EQ(0, status) << body;
    const Json::Value reply = e2e::ParseJsonText(body);
    EXPECT_EQ("plain", reply["uid"].asString()) << body;
    EXPECT_EQ(200, reply["args"]["status"].asInt()) << body;
    EXPECT_EQ(1u, reply["args"]["result"].size()) << body;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A player page of an origin the user allowed: its browser's question comes
// before the live view and is answered, and the answers name the page; a
// page of any other origin is refused.
TEST(ServerEndToEnd, GivenAnAllowedPageOrigin_ThenItsPreflightIsAnsweredAndItsAnswersNameIt) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    const std::string page = "http://127.0.0.1:8000";
    server.EditConfig([&](Json::Value& c) { c["localView"]["allowedOrigins"].append(page); });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    // The status and the header lines of one request.
    auto ask = [&](const std::vector<std::string>& args, const std::string& url) {
        std::vector<std::string> argv = {kvtest::FindProgram("curl"), "-s", "-m", "15", "-o", "/dev/null", "-D", "-"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(url);
        std::string head;
        kvtest::Run(argv, &head);
        return head;
    };
    const std::string live = server.Url("/flv/live?camera=1");
    const std::string preflight = ask({"-X", "OPTIONS", "-H", "Origin: " + page, "-H",
                                       "Access-Control-Request-Method: GET"}, server.UrlWithoutToken("/flv/live?camera=1"));
    EXPECT_NE(std::string::npos, preflight.find("HTTP/1.1 204")) << preflight;
    EXPECT_NE(std::string::npos, preflight.find("Access-Control-Allow-Origin: " + page)) << preflight;
    EXPECT_NE(std::string::npos, preflight.find("Access-Control-Allow-Methods: ")) << preflight;
    const std::string preview = ask({"-H", "Origin: " + page}, server.Url("/preview/live?camera=1"));
    EXPECT_NE(std::string::npos, preview.find("HTTP/1.1 200")) << preview;
    EXPECT_NE(std::string::npos, preview.find("Access-Control-Allow-Origin: " + page)) << preview;
    EXPECT_EQ(std::string::npos, preview.find("Access-Control-Request-Method")) << preview;
    const std::string other = ask({"-X", "OPTIONS", "-H", "Origin: http://127.0.0.1:8001", "-H",
                                   "Access-Control-Request-Method: GET"}, live);
    EXPECT_NE(std::string::npos, other.find("HTTP/1.1 403")) << other;
    EXPECT_EQ(std::string::npos, other.find("Access-Control-Allow-Origin")) << other;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

TEST(ServerEndToEnd, GivenSmallConnectionLimits_ThenRequestsBeyondThemGet429UntilPlacesFree) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    server.UseFreePort();
    server.EditConfig([](Json::Value& c) {
        c["localView"]["limit"] = 3;
        c["localView"]["liveLimit"] = 1;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string live = server.Url("/flv/live?camera=1");
    const std::string status = server.Url("/status");

    {
        // One viewer takes the only live place; other requests are served.
        // (The viewer and the kept connections come from addresses of their
        // own: one address may hold half the places.)
        const std::string seen = server.Dir().file("viewer.flv");
        kvtest::Process viewer({kvtest::FindProgram("curl"), "-s", "-N", "--interface", "127.0.0.5", "-o", seen, live});
        ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(seen).size() > 1000; }, seconds(20)));
        EXPECT_EQ(429, HttpStatus(live, nullptr, {}, 5));
        EXPECT_EQ(200, HttpStatus(status));
        // Clients that stay connected fill the server's places: the next one
        // is refused.
        const int port = server.Config()["localView"]["streamerPort"].asInt();
        const std::string target = status.substr(status.find("/status"));
        KeptConnection a(port, target, "127.0.0.2");
        KeptConnection b(port, target, "127.0.0.3");
        ASSERT_TRUE(a.connected() && b.connected());
        EXPECT_TRUE(kvtest::WaitUntil([&] { return HttpStatus(status) == 429; }, seconds(10))) << server.Log();

        // Idle keep-alive connections make room for newcomers after a short
        // while, oldest first; one that is mid-request, and the viewer that
        // is mid-response, are never cut.
        ASSERT_TRUE(b.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        EXPECT_TRUE(kvtest::WaitUntil([&] { return HttpStatus(status) == 200; }, seconds(20))) << server.Log();
        bool closed = false;
        EXPECT_EQ(1u, Count(a.Read(seconds(5), &closed), "HTTP/1.1 200"));
        EXPECT_TRUE(closed);
        ASSERT_TRUE(b.Send("\r\n"));
        EXPECT_EQ(2u, Count(b.Read(std::chrono::milliseconds(1500), &closed), "HTTP/1.1 200"));
        EXPECT_FALSE(closed);
        const size_t seenSoFar = kvtest::ReadFile(seen).size();
        EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(seen).size() > seenSoFar; }, seconds(10)));
    }
    // The places free again once the clients go: the live one when the
    // viewer's stream notices its closed connection, at its next frame.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return HttpStatus(status) == 200; }, seconds(10)));
    std::string probe;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return (probe = ProbeVideo(live)) == "h264,640,480"; }, seconds(10),
                                  std::chrono::milliseconds(100)))
        << probe;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

TEST(ServerEndToEnd, GivenCamerasAddedByCommand_ThenTheyPlayWithoutARestartAndAnUnreachableOneDisturbsNone) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const int pid = server.Pid();
    auto put = [&](const std::string& name, const std::string& url) { return PutChannel(server, name, url); };
    auto applied = [&](size_t changes) {
        return kvtest::WaitUntil(
            [&] {
                return Count(server.Log(), "The changed configuration is applied") >= changes &&
                       JsonCmd(server, "device.channel.get")["status"].asInt() == 200;
            },
            seconds(30), std::chrono::milliseconds(200));
    };

    const int gate = put("Gate", camera.Url("/video"));
    ASSERT_TRUE(applied(1)) << server.Log();
    // Live (a view asked for before the camera's first frame waits for it).
    const std::string gateLive = server.Url("/flv/live?camera=" + std::to_string(gate));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ProbeVideo(gateLive) == "h264,320,240"; }, seconds(30),
                                  std::chrono::milliseconds(500)))
        << server.Log();

    const int nobody = put("Nobody home", "rtsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/x");
    ASSERT_TRUE(applied(2)) << server.Log();
    // The unreachable camera answers, once the wait for its first frame is
    // over, that it has nothing; the others play on, in the same process.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_NE(200, HttpStatus(server.Url("/flv/live?camera=" + std::to_string(nobody)), nullptr, {}, 20));
    EXPECT_LT(std::chrono::steady_clock::now() - before, kvtest::Scaled(seconds(15)));
    EXPECT_EQ("h264,640,480", ProbeVideo(server.Url("/flv/live?camera=1")));
    EXPECT_EQ("h264,320,240", ProbeVideo(gateLive));
    EXPECT_EQ(pid, server.Pid());
    EXPECT_TRUE(server.Running());
    EXPECT_EQ(3u, server.Config()["cameras"].size());
    // The added camera records into the archive as the demo camera does.
    const Json::Value records = WaitForRecords(server, 1, seconds(40), gate);
    ASSERT_GE(records.size(), 1u) << server.Log();
    ExpectPlays(server.Url("/flv/archive?camera=" + std::to_string(gate) +
                           "&startTime=" + std::to_string(records[0]["startTime"].asInt64())));

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A new user knows an ONVIF camera's address, user and password. The ONVIF
// client finds its stream (clock, services, profiles, stream URI), signing
// for the camera's own clock, which runs two hours ahead; the channel put by
// command plays live and records.
TEST(ServerEndToEnd, GivenAnOnvifCameraTwoHoursAhead_ThenTheStreamItNamesPlaysLiveAndRecords) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer rtsp;
    kvtest::OnvifDevice camera(R"({"users": {"admin": "se+cret"}, "clockOffset": 7200, "streamUri": ")" +
                               rtsp.Url("/video") + "?profile=Profile_1&stream=main\"}");
    namespace ov = onvif_utils;
    const std::string address = camera.Url();
    const std::string clock =
        ov::SendRequestAndGetAnswer(address, ov::request::GetSystemDateAndTime(), 5000, "GetSystemDateAndTime");
    const ov::UserData user{"admin", "se%2Bcret",
                            static_cast<int64_t>(time(nullptr) - ov::parser::GetSystemDateAndTimeResponse(clock))};
    const std::string media = ov::parser::GetCapabilitiesResponseServices(ov::SendRequestAndGetAnswer(
        address, ov::request::GetCapabilities(user), 5000, "GetCapabilities"))["Media"];
    const auto profiles = ov::media::parser::GetProfilesResponseTokens(
        ov::SendRequestAndGetAnswer(media, ov::media::request::GetProfiles(user), 5000, "GetProfiles"));
    ASSERT_FALSE(profiles.empty());
    const std::string uri = ov::media::parser::GetStreamUriResponse(
        ov::SendRequestAndGetAnswer(media, ov::media::request::GetStreamUri(user, profiles[0].token, {}), 5000,
                                    "GetStreamUri")).uri;
    ASSERT_EQ(rtsp.Url("/video") + "?profile=Profile_1&stream=main", uri);

    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const int porch = PutChannel(server, "Porch", uri);
    ASSERT_NE(0, porch);
    const std::string live = server.Url("/flv/live?camera=" + std::to_string(porch));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ProbeVideo(live) == "h264,320,240"; }, seconds(40),
                                  std::chrono::milliseconds(500)))
        << server.Log();
    const Json::Value records = WaitForRecords(server, 1, seconds(40), porch);
    ASSERT_GE(records.size(), 1u) << server.Log();
    ExpectPlays(server.Url("/flv/archive?camera=" + std::to_string(porch) +
                           "&startTime=" + std::to_string(records[0]["startTime"].asInt64())));
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// The video packet times (s) of a saved FLV stream.
std::vector<double> FlvVideoTimes(const std::string& file) {
    std::string out;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-select_streams", "v", "-show_entries",
                 "packet=pts_time", "-of", "csv=p=0", file},
                &out);
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        try {
            times.push_back(std::stod(line));
        } catch (const std::exception&) {
        }
    }
    return times;
}

// Adds an archive by command: a change the core restarts for.
Json::Value AddSecondArchive(const ServerRun& server) {
    Json::Value args(Json::objectValue);
    args["config_state_id"] = JsonCmd(server, "device.archive.get")["config_state_id"];
    args["archives"][0]["id"] = "second";
    args["archives"][0]["type"] = "sqlite";
    args["archives"][0]["path"] = server.WorkFile("archive-2");
    return JsonCmd(server, "device.archive.put", args);
}

// The typical (median) step of rising times.
double TypicalStep(const std::vector<double>& times) {
    std::vector<double> steps;
    for (size_t i = 1; i < times.size(); ++i) steps.push_back(times[i] - times[i - 1]);
    if (steps.empty()) return 0;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
}

// The records of a camera once they reach `until` (ms since the epoch).
Json::Value RecordsUntil(const ServerRun& server, int camera, int64_t until) {
    return e2e::WaitForRecordsWhere(
        server, camera,
        [until](const Json::Value& records) {
            if (records.empty()) return false;
            const Json::Value& last = records[records.size() - 1];
            return last["startTime"].asInt64() + last["duration"].asInt64() >= until;
        },
        seconds(60));
}

// A camera added, changed (its URL, then its recording mode) and removed by
// command while camera 1 is watched and recorded: camera 1 never notices,
// the other camera plays and records while it exists and its records stay.
// A viewer of the camera that goes is ended, not left waiting.
TEST(ServerEndToEnd, GivenCameraOneWatchedAndRecorded_WhenAnotherIsAddedChangedAndRemoved_ThenCameraOneIsNeverCut) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    kvtest::RtspServerOptions wide;
    wide.width = 352;
    wide.height = 288;
    kvtest::RtspServer moved(wide);
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    // Camera 1 from the RTSP server: its frame times follow the stream's own
    // clock, so any gap in them is one the server made.
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.UseFreePort();
    server.EditConfig([&](Json::Value& c) { c["cameras"][0]["urlHigh"] = camera.Url("/live"); });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string seen = server.Dir().file("camera1.flv");
    kvtest::Process viewer({kvtest::FindProgram("curl"), "-s", "-N", "-o", seen, server.Url("/flv/live?camera=1")});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(seen).size() > 20000; }, seconds(30)));
    const int64_t from = WallMs();

    // Refused changes change nothing.
    const Json::Value before = server.Config();
    Json::Value stale = ChannelArgs(server, "Yard", camera.Url("/video"));
    stale["config_state_id"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    EXPECT_EQ(410, JsonCmd(server, "device.channel.put", stale)["status"].asInt());
    const Json::Value badUrl = ChannelArgs(server, "Yard", "rtsp://bad host/x");
    EXPECT_EQ(400, JsonCmd(server, "device.channel.put", badUrl)["status"].asInt());
    EXPECT_EQ(before, server.Config());

    size_t applied = 0;
    auto apply = [&](const std::string& cmd, const Json::Value& args) {
        const Json::Value reply = JsonCmd(server, cmd, args);
        EXPECT_EQ(200, reply["status"].asInt()) << reply.toStyledString();
        EXPECT_FALSE(reply["core_restart"].asBool()) << reply.toStyledString();
        ++applied;
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] { return Count(server.Log(), "The changed configuration is applied") >= applied; }, seconds(60)))
            << server.Log();
        return reply;
    };

    const int yard = apply("device.channel.put", ChannelArgs(server, "Yard", camera.Url("/video")))["result"][0]
                                                                                                    ["cam_id"]
                                                                                                        .asInt() >>
                     16;
    ASSERT_GT(yard, 1);
    const std::string yardLive = server.Url("/flv/live?camera=" + std::to_string(yard));
    EXPECT_EQ("h264,320,240", ProbeVideo(yardLive)) << server.Log();
    // Its URL changes: the same camera plays from the other server.
    apply("device.channel.put", ChannelArgs(server, "Yard", moved.Url("/video"), "continuous", yard));
    EXPECT_EQ("h264,352,288", ProbeVideo(yardLive)) << server.Log();
    ASSERT_GE(WaitForRecords(server, 1, seconds(40), yard).size(), 1u) << server.Log();
    // Its recording mode changes.
    apply("device.channel.put", ChannelArgs(server, "Yard", moved.Url("/video"), "disable", yard));
    EXPECT_EQ("h264,352,288", ProbeVideo(yardLive)) << server.Log();

    // It goes while a viewer of it is mid-stream: that viewer is ended.
    const std::string yardSeen = server.Dir().file("yard.flv");
    kvtest::Process yardViewer({kvtest::FindProgram("curl"), "-s", "-N", "-o", yardSeen, yardLive});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(yardSeen).size() > 20000; }, seconds(30)));
    auto listed = [&](int camera) {
        for (const Json::Value& s : JsonGet(server.Url("/streams/info")))
            if (s["id"].asInt() == camera) return true;
        return false;
    };
    EXPECT_TRUE(listed(yard)) << JsonGet(server.Url("/streams/info")).toStyledString();
    Json::Value remove(Json::objectValue);
    remove["config_state_id"] = JsonCmd(server, "device.channel.get")["config_state_id"];
    remove["channels"][0]["cam_id"] = yard << 16;
    apply("device.channel.delete", remove);
    const int64_t to = WallMs();
    EXPECT_GE(yardViewer.Wait(seconds(20)), 0) << "the viewer of the removed camera still waits";
    EXPECT_NE(200, HttpStatus(yardLive, nullptr, {}, 15));
    // The stream list forgets it at once (camera 1 stays).
    EXPECT_FALSE(listed(yard)) << JsonGet(server.Url("/streams/info")).toStyledString();
    EXPECT_TRUE(listed(1)) << JsonGet(server.Url("/streams/info")).toStyledString();
    // Its records stay, the last one closed and listed.
    const Json::Value yardRecords = JsonGet(server.Url("/archive/list?camera=" + std::to_string(yard) +
                                                       "&startTime=0&endTime=4102444800"));
    ASSERT_TRUE(yardRecords.isArray() && yardRecords.size() >= 1u) << server.Log();

    // Camera 1: the same viewer all along, its frame times without a gap
    // above two frame intervals, and its records without a hole or a cut.
    EXPECT_TRUE(viewer.Running());
    // An empty record (the recording's first start at the server's start,
    // before the RTSP source's first frame, fails and is retried at that
    // frame) holds no footage: what matters is that nothing recorded after
    // it is cut.
    Json::Value records(Json::arrayValue);
    for (const Json::Value& r : RecordsUntil(server, 1, to))
        if (r["duration"].asInt64() > 0) records.append(r);
    viewer.Stop();
    std::vector<double> times = FlvVideoTimes(seen);
    ASSERT_GT(times.size(), 100u);
    // The first second is the view's own start, before any change.
    times.erase(times.begin(), std::find_if(times.begin(), times.end(), [&](double t) { return t > times[0] + 1; }));
    const double step = TypicalStep(times);
    ASSERT_GT(step, 0);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_LE(times[i] - times[i - 1], 2 * step + 0.001) << "at " << times[i - 1] << " s";
    const std::vector<std::string> cuts = e2e::CutsIn(records, from, to, static_cast<int64_t>(2000 * step), 8000);
    EXPECT_TRUE(cuts.empty()) << ::testing::PrintToString(cuts) << "\n"
                              << records.toStyledString() << server.Log();

    // A change no running module can take (a camera that brings an archive
    // of its own adds an archive): the core restarts for it, in the same
    // process, and the reply says so.
    const int pid = server.Pid();
    Json::Value edge = ChannelArgs(server, "Door", camera.Url("/video"));
    edge["channels"][0].removeMember("local_storage");
    edge["channels"][0]["storage"] = "http://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/edge";
    const Json::Value restarted = JsonCmd(server, "device.channel.put", edge);
    EXPECT_EQ(200, restarted["status"].asInt()) << restarted.toStyledString();
    EXPECT_TRUE(restarted["core_restart"].asBool());
    EXPECT_NE(std::string::npos, restarted["restart_reason"].asString().find("\"archives\""))
        << restarted.toStyledString();
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return Count(server.Log(), "The changed configuration is applied") > applied; }, seconds(60)));
    EXPECT_EQ("h264,320,240", ProbeVideo(server.Url("/flv/live?camera=1"))) << server.Log();
    EXPECT_EQ(pid, server.Pid());
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// /streams/info polled every 100 ms while a change (an archive added)
// restarts the core: no answer has a camera offline without a cause (the
// whole site gone down, for a monitor, with no reason given), and each
// camera's counts say since when they count.
TEST(ServerEndToEnd, GivenStreamsInfoPolledThroughACoreRestart_ThenNoAnswerHasACameraOfflineWithoutACause) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;  // connected again after the restart, as a network camera is
    ServerRun server;
    ASSERT_NO_FATAL_FAILURE(StartEdited(server, [&](Json::Value& c) { c["cameras"][0]["urlHigh"] = camera.Url("/live"); }));
    auto entry = [](const Json::Value& answer, int id) {
        for (const Json::Value& s : answer)
            if (s["id"].asInt() == id) return s;
        return Json::Value();
    };
    Json::Value before;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            before = entry(JsonGet(server.Url("/streams/info")), 1);
            return before["state"] == "online" && before["received_frames"].asInt64() > 0;
        },
        seconds(30)))
        << before.toStyledString();

    std::atomic<bool> polling{true};
    std::vector<std::string> wrong;
    std::atomic<size_t> answers{0};
    size_t restarting = 0;
    // The poll's pace is the monitor's.
    std::thread poller([&] {
        for (; polling; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
            const Json::Value answer = JsonGet(server.Url("/streams/info"));
            if (!answer.isArray()) continue;
            ++answers;
            for (const Json::Value& s : answer) {
                // Restarting, a camera keeps its last counts.
                if ((s["state"] == "offline" && s["cause"].asString().empty()) ||
                    (s["state"] == "restarting" && !s["received_frames"].isIntegral()))
                    wrong.push_back(std::to_string(WallMs()) + ": " + s.toStyledString());
                restarting += s["state"] == "restarting";
            }
        }
    });
    const size_t applied = Count(server.Log(), "The changed configuration is applied");
    const Json::Value put = AddSecondArchive(server);
    EXPECT_TRUE(put["core_restart"].asBool()) << put.toStyledString();
    Json::Value after;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            after = entry(JsonGet(server.Url("/streams/info")), 1);
            return Count(server.Log(), "The changed configuration is applied") > applied && after["state"] == "online";
        },
        seconds(60)))
        << after.toStyledString() << server.Log();
    const size_t online = answers;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return answers >= online + 10; }, seconds(30)));
    polling = false;
    poller.join();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " cameras offline without a cause, the first: " << wrong.front()
                               << "(" << restarting << " answers of a camera restarting)";
    // The new core's counts begin with its stream, and say so.
    EXPECT_GT(after["counted_since"].asInt64(), before["counted_since"].asInt64()) << after.toStyledString();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A live view open while the core restarts for a change (an archive added)
// pauses and goes on over the same connection from the camera's next key
// frame, its frame times rising on, and what it got plays.
TEST(ServerEndToEnd, GivenALiveViewer_WhenTheCoreRestarts_ThenTheSameConnectionPlaysOnWithRisingTimes) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    ServerRun server;
    ASSERT_NO_FATAL_FAILURE(StartEdited(server, [&](Json::Value& c) { c["cameras"][0]["urlHigh"] = camera.Url("/live"); }));
    const std::string seen = server.Dir().file("camera1.flv");
    kvtest::Process viewer({kvtest::FindProgram("curl"), "-s", "-N", "-o", seen, server.Url("/flv/live?camera=1")});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(seen).size() > 20000; }, seconds(30)));

    const size_t applied = Count(server.Log(), "The changed configuration is applied");
    const Json::Value put = AddSecondArchive(server);
    ASSERT_TRUE(put["core_restart"].asBool()) << put.toStyledString();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return Count(server.Log(), "The changed configuration is applied") > applied; }, seconds(60)))
        << server.Log();
    const size_t atRestart = FlvVideoTimes(seen).size();
    // Two seconds of pictures more on the same connection.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return FlvVideoTimes(seen).size() >= atRestart + 50; }, seconds(40)))
        << atRestart << " frames at the restart, " << FlvVideoTimes(seen).size() << " now\n"
        << server.Log();
    EXPECT_TRUE(viewer.Running()) << server.Log();
    EXPECT_EQ(1u, Count(server.Log(), "goes on after the restart")) << server.Log();
    viewer.Stop();

    const std::vector<double> times = FlvVideoTimes(seen);
    ASSERT_GE(times.size(), atRestart + 50);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i], times[i - 1]) << "frame " << i;
        EXPECT_LT(times[i] - times[i - 1], 10.0) << "frame " << i;
    }
    // Every picture decodes: the resumed body is whole FLV tags.
    std::string decoded;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-count_frames", "-select_streams", "v",
                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", seen},
                &decoded);
    EXPECT_GE(std::atol(decoded.c_str()), static_cast<long>(times.size()) - 2) << decoded;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Ten changes of a fourth camera in a row, one a second, with other commands
// arriving while each is applied, while three cameras record: the records of
// the cameras that did not change are neither cut nor holed.
TEST(ServerEndToEnd, GivenThreeCamerasRecording_WhenTenChangesComeInARow_ThenNoUnchangedCameraIsCut) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    kvtest::RtspServer other;
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const int a = PutChannel(server, "A", camera.Url("/video"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(server.Log(), "The changed configuration is applied") >= 1; },
                                  seconds(60)));
    const int b = PutChannel(server, "B", other.Url("/video"));
    ASSERT_TRUE(a > 1 && b > a);
    ASSERT_GE(WaitForRecords(server, 1, seconds(40), b).size(), 1u) << server.Log();

    // Two frame intervals of each recording camera. The probe ends at its
    // 50th frame, which the demo camera's view took up to 50 s to bring on a
    // loaded machine.
    std::map<int, int64_t> limitMs;
    for (int id : {1, a, b}) {
        const double step = TypicalStep(e2e::ProbeFrameTimes(server.Url("/flv/live?camera=" + std::to_string(id)), 60));
        ASSERT_GT(step, 0) << id;
        limitMs[id] = static_cast<int64_t>(2000 * step);
    }

    const int64_t from = WallMs();
    int changing = 0;
    const auto first = std::chrono::steady_clock::now();
    auto put = [&](int i) {
        const std::string url = (i % 2 ? other : camera).Url("/video");
        return JsonCmd(server, "device.channel.put",
                       ChannelArgs(server, "C", url, i % 3 ? "continuous" : "disable", changing));
    };
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_until(first + seconds(i));
        auto reply = std::async(std::launch::async, [&] { return put(i); });
        // Commands that come while a change is applied wait for it: never
        // refused, never answered from a half-applied configuration.
        while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            EXPECT_EQ(200, JsonCmd(server, "device.channel.get")["status"].asInt());
        const Json::Value r = reply.get();
        ASSERT_EQ(200, r["status"].asInt()) << i << ": " << r.toStyledString() << server.Log();
        EXPECT_FALSE(r["core_restart"].asBool());
        if (!changing) changing = r["result"][0]["cam_id"].asInt() >> 16;
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(server.Log(), "The changed configuration is applied") >= 12; },
                                  seconds(60)))
        << server.Log();
    const int64_t to = WallMs();
    EXPECT_EQ(4u, server.Config()["cameras"].size());

    for (int id : {1, a, b}) {
        const Json::Value records = RecordsUntil(server, id, to);
        const std::vector<std::string> cuts = e2e::CutsIn(records, from, to, limitMs[id], 8000);
        EXPECT_TRUE(cuts.empty()) << "camera " << id << ": " << ::testing::PrintToString(cuts) << "\n"
                                  << records.toStyledString();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// The sources the server itself offers are accepted by the channel command,
// and nothing else is; a camera added by command is one stream on every path:
// the command's camera number, the live view, its recordings and the archive
// status.
TEST(ServerEndToEnd, GivenTheServersOwnSources_WhenPutByCommand_ThenAcceptedAndEveryPathFindsTheSameStream) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    auto put = [&](const std::vector<std::string>& urls) {
        Json::Value args(Json::objectValue);
        args["config_state_id"] = JsonCmd(server, "device.channel.get")["config_state_id"];
        args["port"] = 554;
        for (const std::string& url : urls) {
            Json::Value ch(Json::objectValue);
            ch["name"] = "Own " + std::to_string(args["channels"].size());
            ch["video"]["primary"] = url;
            ch["local_storage"]["archive_id"] = server.Config()["archive"]["instanceId"];
            ch["local_storage"]["record_type"] = "continuous";
            ch["local_storage"]["record_quality"] = "high";
            args["channels"].append(ch);
        }
        return JsonCmd(server, "device.channel.put", args);
    };
    for (const char* refused : {"javascript:void", "dummy://", "gopher://h/x"}) {
        const Json::Value reply = put({refused});
        EXPECT_EQ(400, reply["status"].asInt()) << refused << ": " << reply.toStyledString();
        EXPECT_NE(std::string::npos, reply.toStyledString().find("video.primary invalid url")) << refused;
    }
    const Json::Value reply =
        put({"animation://", "viewport://own", "file://" + server.WorkFile("media/none.mp4")});
    ASSERT_EQ(200, reply["status"].asInt()) << reply.toStyledString();
    ASSERT_EQ(3u, reply["result"].size());
    // The command names camera N by its "cam_id", N in the high 16 bits.
    const int camera = reply["result"][0]["cam_id"].asInt() >> 16;
    ASSERT_GT(camera, 1);
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            return Count(server.Log(), "The changed configuration is applied") >= 1 &&
                   JsonCmd(server, "device.channel.get")["status"].asInt() == 200;
        },
        seconds(30), std::chrono::milliseconds(200)))
        << server.Log();
    const Json::Value config = server.Config();
    bool listed = false;
    for (const Json::Value& c : config["cameras"])
        listed = listed || (c["id"].asInt() == camera && c["urlHigh"].asString() == "animation://");
    EXPECT_TRUE(listed) << "camera " << camera << ": " << config["cameras"].toStyledString();

    // Live, recordings and archive status of camera N all find its stream.
    const std::string live = server.Url("/flv/live?camera=" + std::to_string(camera));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ProbeVideo(live).rfind("h264,", 0) == 0; }, seconds(30),
                                  std::chrono::milliseconds(500)))
        << server.Log();
    const Json::Value records = WaitForRecords(server, 1, seconds(40), camera);
    ASSERT_GE(records.size(), 1u) << server.Log();
    ExpectPlays(server.Url("/flv/archive?camera=" + std::to_string(camera) +
                           "&startTime=" + std::to_string(records[0]["startTime"].asInt64())));
    const Json::Value status = JsonGet(server.Url("/plugin/archive_status?camera=" + std::to_string(camera)));
    Json::Value archives;
    ASSERT_TRUE(Json::Reader().parse(status["args"]["response"].asString(), archives)) << status.toStyledString();
    EXPECT_TRUE(archives["archives"][0]["streams"].isMember(std::to_string(camera))) << archives.toStyledString();

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// What a user does first: open a camera's views as soon as the server prints
// its addresses or says it runs, or as soon as the command that adds the
// camera has answered. These come before the camera's first frame; the views
// wait for it and serve at the first try.
TEST(ServerEndToEnd, GivenViewsAskedForBeforeTheFirstFrame_ThenTheyWaitForItAndServeAtTheFirstTry) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    ServerRun server;
    server.Start();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !Printed(server.Output(), "(JPEG): ").empty() || !server.Running(); },
                                  seconds(40), std::chrono::milliseconds(5)))
        << server.Output();
    // The live view and the preview at the same time, each at its first try
    // (with room for a slow server: a restart and a first frame come first).
    const int timeout = 40;
    auto expectServed = [&](const std::string& live, const std::string& preview, const std::string& video) {
        auto jpeg = std::async(std::launch::async, [&] {
            std::string failure;
            return e2e::FetchJpeg(preview, server.Dir().file("preview.jpg"), &failure, timeout) ? std::string()
                                                                                                : failure;
        });
        EXPECT_EQ(video, ProbeVideo(live, timeout)) << live << "\n" << server.Log();
        EXPECT_EQ("", jpeg.get()) << preview << "\n" << server.Log();
    };
    const std::string out = server.Output();
    expectServed(Printed(out, "(FLV): "), Printed(out, "(JPEG): "), "h264,640,480");

    const int gate = PutChannel(server, "Gate", camera.Url("/live"));
    ASSERT_NE(0, gate);
    const std::string query = "?camera=" + std::to_string(gate);
    expectServed(server.Url("/flv/live" + query), server.Url("/preview/live" + query), "h264,320,240");

    // The next start, with the RTSP camera in the configuration: it answers
    // its first frame a while after the server says it runs.
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return server.Output().find("Koravel server is running") != std::string::npos || !server.Running(); },
        seconds(40), std::chrono::milliseconds(5)))
        << server.Output();
    expectServed(server.Url("/flv/live" + query), server.Url("/preview/live" + query), "h264,320,240");
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A camera's "online" at /streams/info: 1 online, 0 offline, -1 not listed.
int OnlineState(const ServerRun& server, int camera) {
    for (const Json::Value& s : JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == camera) return s["online"].asBool() ? 1 : 0;
    return -1;
}

// An RTSP camera that dies mid-stream is shown offline at once and plays
// again by itself soon after it comes back, long before the stream watch
// (which first looks 66 s after the start) would restart it; the log says
// in words what went wrong.
TEST(ServerEndToEnd, GivenAnRtspCameraThatDiesAndComesBack_ThenItIsOfflineAtOnceAndLiveAgainSoonAfterItsReturn) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    auto camera = std::make_unique<kvtest::RtspServer>();
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    const int gate = PutChannel(server, "Gate", camera->Url("/video"));
    ASSERT_NE(0, gate) << server.Log();
    auto online = [&] { return OnlineState(server, gate); };
    const auto poll = std::chrono::milliseconds(100);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return online() == 1; }, seconds(60), poll)) << server.Log();

    using Clock = std::chrono::steady_clock;
    camera->Kill();
    const Clock::time_point killed = Clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return online() == 0; }, seconds(30), poll)) << server.Log();
    EXPECT_LT(Clock::now() - killed, kvtest::Scaled(seconds(11)));

    kvtest::RtspServerOptions sameAddress;
    sameAddress.port = camera->port();
    auto back = std::make_unique<kvtest::RtspServer>(sameAddress);
    const Clock::time_point returned = Clock::now();
    camera.reset();
    // The source asks again after 1, 2, 5, then every 10 s: its first try
    // after the return is at most the longest pause away.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return online() == 1; }, seconds(60), poll)) << server.Log();
    EXPECT_LT(Clock::now() - returned, kvtest::Scaled(seconds(13)));
    EXPECT_EQ("h264,320,240", ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(gate))));

    const std::string log = server.Log();
    EXPECT_TRUE(log.find("connection closed") != std::string::npos ||
                log.find("connection refused") != std::string::npos)
        << log;
    EXPECT_EQ(std::string::npos, log.find("ended with result")) << log;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A camera whose pictures are too large to decode (more than 4096 wide):
// its live FLV passes them on, and a preview, which must decode them,
// answers 504 within the 10 s every view waits for a picture.
TEST(ServerEndToEnd, GivenPicturesTooLargeToDecode_ThenAPreviewAnswers504WithinTenSeconds) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions wide;
    wide.width = 4112;
    wide.height = 64;
    kvtest::RtspServer camera(wide);
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    const int gate = PutChannel(server, "Wide", camera.Url("/video"));
    ASSERT_NE(0, gate) << server.Log();
    const std::string query = "?camera=" + std::to_string(gate);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ProbeVideo(server.Url("/flv/live" + query)) == "h264,4112,64"; },
                                  seconds(60), std::chrono::milliseconds(500)))
        << server.Log();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(504, HttpStatus(server.Url("/preview/live" + query), nullptr, {}, 30)) << server.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kvtest::Scaled(seconds(12)));
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A device that speaks the device protocol, added as a user adds it: its
// camera plays live and records; killed, it is offline at once, and started
// again, it plays and records again by itself soon after its return, long
// before the stream watch (which first looks 66 s after the start) would
// restart it.
TEST(ServerEndToEnd, GivenKdspDeviceChannel_ThenItPlaysRecordsIsOfflineWhileAwayAndResumesSoonAfterItsReturn) {
    kvtest::KdspPeer device(R"({"keep_alive_ms": 4000, "methods": {"video.get": {"window": 1048576}},
        "replies": {"video.get": {"stream": "h264", "width": 352, "height": 288, "fps": 25}}})");
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    const int cam = PutChannel(server, "Porch", device.url() + "/?target=cam1");
    ASSERT_NE(0, cam) << server.Log();
    const std::string live = server.Url("/flv/live?camera=" + std::to_string(cam));
    EXPECT_EQ("h264,352,288", ProbeVideo(live, 30)) << server.Log();
    const Json::Value records = WaitForRecords(server, 1, seconds(60), cam);
    ASSERT_GE(records.size(), 1u) << server.Log();
    ExpectPlays(server.Url("/flv/archive?camera=" + std::to_string(cam) +
                           "&startTime=" + std::to_string(records[0]["startTime"].asInt64())));
    auto online = [&] { return OnlineState(server, cam); };
    const auto poll = std::chrono::milliseconds(100);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return online() == 1; }, seconds(30), poll)) << server.Log();

    using Clock = std::chrono::steady_clock;
    device.Kill();
    const Clock::time_point killed = Clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return online() == 0; }, seconds(30), poll)) << server.Log();
    EXPECT_LT(Clock::now() - killed, kvtest::Scaled(seconds(11)));

    device.Start();
    const Clock::time_point returned = Clock::now();
    const auto restarted = std::chrono::system_clock::now();
    const size_t before = WaitForRecords(server, 1, seconds(1), cam).size();
    // The endpoint connects again within 5 s and the stream, asked for again
    // 1 s after it ended, goes out with the handshake.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return online() == 1; }, seconds(60), poll)) << server.Log();
    EXPECT_LT(Clock::now() - returned, kvtest::Scaled(seconds(20)));
    EXPECT_EQ("h264,352,288", ProbeVideo(live, 20)) << server.Log();
    const Json::Value after = WaitForRecords(server, before + 2, seconds(150), cam);
    ASSERT_GE(after.size(), before + 2) << server.Log();
    const int64_t last = after[after.size() - 1]["startTime"].asInt64();
    const int64_t restartedS = std::chrono::duration_cast<seconds>(restarted.time_since_epoch()).count();
    EXPECT_GE(last > 100000000000LL ? last / 1000 : last, restartedS - 15) << "a record made after the restart";
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A pkst server, reached three ways as a user adds it: over TCP, over HTTP
// redirected to TCP and over a Unix socket. Each camera plays live and
// records; the server killed and started again, the cameras play again
// through the stream watch.
TEST(ServerEndToEnd, GivenPkstCameras_ThenTheyPlayRecordAndResumeAfterThePeerRestarts) {
    kvtest::TempDir media;
    kvtest::PkstPeer::MakeDump(media.file("cam.pkst"), "352x288", 25, 4);
    kvtest::PkstPeer::Options options;
    options.dump = media.file("cam.pkst");
    options.local = true;
    options.loop = true;
    kvtest::PkstPeer peer(options);
    kvtest::PkstPeer::Options redirectOptions;
    redirectOptions.tcp = false;
    redirectOptions.httpMode = "302:" + peer.TcpUrl();
    kvtest::PkstPeer redirect(redirectOptions);

    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    std::vector<int> cams;
    for (const std::string& url : {peer.TcpUrl(), redirect.HttpUrl("/live"), "pkst-local://" + peer.LocalPath()}) {
        cams.push_back(PutChannel(server, "pkst " + std::to_string(cams.size()), url));
        ASSERT_NE(0, cams.back()) << url << server.Log();
    }
    for (int cam : cams)
        EXPECT_EQ("h264,352,288", ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(cam)), 30))
            << cam << server.Log();
    const Json::Value records = WaitForRecords(server, 1, seconds(60), cams[0]);
    ASSERT_GE(records.size(), 1u) << server.Log();
    ExpectPlays(server.Url("/flv/archive?camera=" + std::to_string(cams[0]) +
                           "&startTime=" + std::to_string(records[0]["startTime"].asInt64())));

    peer.Kill();
    peer.Start();
    for (int cam : {cams[0], cams[2]}) {
        const std::string live = server.Url("/flv/live?camera=" + std::to_string(cam));
        EXPECT_TRUE(kvtest::WaitUntil([&] { return ProbeVideo(live, 20) == "h264,352,288"; }, seconds(150), seconds(1)))
            << cam << server.Log();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Cameras that serve their own stream over HTTP, added as a user adds them:
// an MJPEG camera with a WAV microphone (one source reads both) and an
// HTTP-FLV camera with AAC sound. Each plays live with its sound (the MJPEG
// one transcoded to H.264 by the live route), gives a preview picture,
// records and plays back.
TEST(ServerEndToEnd, GivenMjpegWithWavAndHttpFlvCameras_ThenTheyPlayWithSoundPreviewRecordAndPlayBack) {
    kvtest::FfmpegServe video({"-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-c:v", "mjpeg", "-f",
                               "mpjpeg"},
                              "/video.mjpg");
    kvtest::FfmpegServe mic({"-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000", "-c:a", "pcm_s16le",
                             "-f", "wav"},
                            "/audio.wav");
    kvtest::FfmpegServe flv({"-re", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-bf", "0", "-g", "25",
                             "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "flv"},
                            "/live/cam.flv");
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    // Records of 10 s: one begun after the sound is heard closes soon.
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([](Json::Value& c) {
        (c.isMember("archive") ? c["archive"] : c["archives"][0])["maxFragmentDuration"] = 10;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    Json::Value args = ChannelArgs(server, "Shed", "mjpeg://127.0.0.1:" + std::to_string(video.port()) + "/video.mjpg");
    args["channels"][0]["audio"] = mic.Url();
    Json::Value reply = JsonCmd(server, "device.channel.put", args);
    ASSERT_EQ(200, reply["status"].asInt()) << reply.toStyledString();
    const int shed = reply["result"][0]["cam_id"].asInt() >> 16;
    const int yard = PutChannel(server, "Yard", "http-flv://127.0.0.1:" + std::to_string(flv.port()) + "/live/cam.flv");
    ASSERT_NE(0, yard) << server.Log();

    // FLV carries no MJPEG: live and recorded, that camera's pictures reach
    // a viewer as H.264 without being asked for.
    struct Expect {
        int camera;
        const char* video;
        const char* recordedSound;  // as a player reads it from the archive route
    } cameras[] = {{shed, "h264,320,240", "mp3"}, {yard, "h264,352,288", "aac"}};
    for (const Expect& c : cameras) {
        const std::string query = "?camera=" + std::to_string(c.camera);
        // A viewer gets 504 when no picture comes within 10 s, and the first
        // one waits for the camera's peer to listen (tried again after 1, 2,
        // 4 ... s) and for its decoder: looked at until it comes.
        std::string video;
        EXPECT_TRUE(kvtest::WaitUntil([&] { return (video = ProbeVideo(server.Url("/flv/live" + query), 30)) == c.video; },
                                      seconds(60), seconds(1)))
            << c.camera << ": " << video << server.Log();
        EXPECT_FALSE(ProbeAudio(server.Url("/flv/live" + query), 30).empty()) << c.camera << server.Log();
        // The sound is heard live by now. A record begun before the
        // microphone's peer answered (it is tried again after 1, 2, 4 ...
        // s, a while on a busy machine) rightly has none: a record begun
        // after this is played.
        const int64_t heard = e2e::WallMs();
        std::string why;
        EXPECT_TRUE(e2e::FetchJpeg(server.Url("/preview/live" + query), server.Dir().file("preview.jpg"), &why))
            << c.camera << why;
        int64_t start = -1;
        e2e::WaitForRecordsWhere(
            server, c.camera,
            [&](const Json::Value& records) {
                for (const Json::Value& r : records)
                    if (r["startTime"].asInt64() >= heard && r["duration"].asInt64() > 0) start = r["startTime"].asInt64();
                return start >= 0;
            },
            seconds(90));
        ASSERT_GE(start, 0) << c.camera << ": no record begun after the sound was heard\n" << server.Log();
        const std::string archive = server.Url("/flv/archive" + query + "&startTime=" + std::to_string(start));
        EXPECT_EQ(c.video, ProbeVideo(archive, 30)) << c.camera << server.Log();
        EXPECT_EQ(c.recordedSound, ProbeAudio(archive, 30)) << c.camera << server.Log();
        ExpectPlays(archive);
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A configuration whose "kdsp" section names a device: the server starts with
// the device's cameras and plays them.
TEST(ServerEndToEnd, GivenKdspSection_ThenTheDevicesTargetsAreLiveCameras) {
    kvtest::KdspPeer device(R"({"replies": {
        "system.get_info": {"reply": {"vendor": "Acme", "model": "K1", "targets": {"cam1": {"live": {}}}}},
        "persistent_data.get": {"error": 5},
        "video.get": {"stream": "h264", "width": 352, "height": 288, "fps": 25}}})");
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([&](Json::Value& c) { c["kdsp"]["url"] = device.url(); });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const Json::Value channels = JsonCmd(server, "device.channel.get");
    std::string probed;
    for (int cam = 0; cam <= 2 && probed != "h264,352,288"; ++cam)
        probed = ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(cam)), 20);
    EXPECT_EQ("h264,352,288", probed) << channels.toStyledString() << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Every file below dir with its size, except the log and the lock, which
// every start writes.
void ListFiles(const std::string& dir, const std::string& prefix, std::map<std::string, off_t>* out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name.rfind("camcore.log", 0) == 0 || name == "KoravelServer.lock") continue;
        struct stat st;
        if (::lstat((dir + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            ListFiles(dir + "/" + name, prefix + name + "/", out);
        else
            (*out)[prefix + name] = st.st_size;
    }
    ::closedir(d);
}

std::map<std::string, off_t> WorkFiles(const ServerRun& server) {
    std::map<std::string, off_t> files;
    ListFiles(server.WorkDir(), "", &files);
    return files;
}

// With 8080 taken, a first start picks a port below the range the system
// hands to outgoing connections and to listeners of port 0, which could take
// a port from that range before the server listens on it.
TEST(ServerEndToEnd, GivenPort8080Taken_WhenFirstStarted_ThenThePortPickedIsNoneTheSystemHandsOut) {
    int low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    if (!(range >> low)) low = 32768;
    if (low < 11000) GTEST_SKIP() << "the system hands out ports from " << low << " up: no room below";
    // Held here, for another server on 8080 may stop at any time; taken in
    // a first start's turn, so that it is no stopping server's port between
    // that server's end and its hold, and only while nothing is bound to it:
    // a stopped server's hold, kept for its restart, lets a listening hold
    // bind beside it, and the restart then found its port taken.
    const auto unbound = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(8080);
        const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        if (fd >= 0) ::close(fd);
        return free;
    };
    std::unique_ptr<kvtest::PortHold> taken;
    if (!kvtest::WaitUntil(
            [&] {
                const kvtest::FirstStartLock turn;
                if (!unbound()) return false;
                taken.reset(new kvtest::PortHold(8080, true));
                return taken->held();
            },
            seconds(60), std::chrono::milliseconds(200)))
        GTEST_SKIP() << "8080 stayed taken by another program: it cannot be held here";
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const int port = server.Config()["localView"]["streamerPort"].asInt();
    EXPECT_NE(8080, port);
    EXPECT_GE(port, 10000);
    EXPECT_LT(port, low);
    EXPECT_EQ(200, HttpStatus(server.Url("/archive/list?camera=1&startTime=0&endTime=4102444800")));
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

TEST(ServerEndToEnd, GivenTheConfigurationEditedByHandWhileRunning_WhenACommandWritesIt_ThenTheEditIsKeptBesideIt) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string configPath = server.WorkFile("camcored.config");
    // The user renames the demo camera in the file while the server runs.
    server.EditConfig([](Json::Value& c) { c["cameras"][0]["name"] = "Typed by hand"; });
    const std::string typed = kvtest::ReadFile(configPath);
    ASSERT_NE(0, PutChannel(server, "Yard", e2e::SmallSceneUrl(server))) << server.Log();

    // The command's change is in the file, and what the user typed is kept.
    const Json::Value cameras = server.Config()["cameras"];
    EXPECT_EQ("Yard", cameras[cameras.size() - 1]["name"].asString()) << cameras.toStyledString();
    std::vector<std::string> kept;
    for (const std::string& name : kvtest::FilesIn(server.WorkDir(), ""))
        if (name.find("camcored.config.edited-") == 0) kept.push_back(server.WorkFile(name));
    ASSERT_EQ(1u, kept.size()) << ::testing::PrintToString(kvtest::FilesIn(server.WorkDir(), ""));
    EXPECT_EQ(typed, kvtest::ReadFile(kept[0]));
    struct stat st;
    ASSERT_EQ(0, ::stat(kept[0].c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // The name is the UTC time of the keeping: YYYYMMDDTHHMMSSZ.
    const std::string stamp = kept[0].substr(kept[0].rfind('-') + 1);
    EXPECT_EQ(16u, stamp.size()) << stamp;
    EXPECT_EQ('T', stamp[8]) << stamp;
    EXPECT_EQ('Z', stamp.back()) << stamp;
    EXPECT_EQ(1u, Count(server.Log(), "are kept in " + kept[0])) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A logging rule typed into the file and read at SIGHUP stays in the file
// when a command writes it next, and the file is not kept aside as an edit
// of someone else's: the command writes what the server reads. Before, the
// command wrote the file as the start had read it, the rule lost. What the
// SIGHUP read is in force: the camera command that writes it is applied in
// place, as without the SIGHUP, where it restarted the core for "the "logs"
// settings changed".
TEST(ServerEndToEnd, GivenALogsRuleReadAtHangup_WhenACommandWritesTheFile_ThenTheRuleStaysInIt) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string http = server.WorkFile("http.log");
    Json::Value rule(Json::objectValue);
    rule["level"] = "debug";
    rule["in"][0] = "http_backend";
    rule["out"][0]["file"] = http;
    server.EditConfig([&](Json::Value& c) { c["logs"]["profile"]["rules"].append(rule); });
    const Json::Value rules = server.Config()["logs"]["profile"]["rules"];
    ASSERT_EQ(0, ::kill(server.Pid(), SIGHUP));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(server.Log(), "Logging settings have successfully been updated") == 1; }))
        << server.Log();
    size_t applied = 0;
    auto putInPlace = [&](const std::string& name) {
        const Json::Value reply = JsonCmd(server, "device.channel.put", ChannelArgs(server, name, e2e::SmallSceneUrl(server)));
        EXPECT_EQ(200, reply["status"].asInt()) << reply.toStyledString();
        EXPECT_FALSE(reply["core_restart"].asBool()) << reply.toStyledString();
        EXPECT_TRUE(kvtest::WaitUntil([&] { return Count(server.Log(), "Applying in place: 1 camera(s) added") > applied; }))
            << server.Log();
        ++applied;
    };
    putInPlace("Yard");
    EXPECT_EQ(rules, server.Config()["logs"]["profile"]["rules"]) << server.Config().toStyledString();
    for (const std::string& name : kvtest::FilesIn(server.WorkDir(), ""))
        EXPECT_NE(0u, name.find("camcored.config.edited-")) << name;
    // The level of a rule changed and read again, then another command.
    server.EditConfig([&](Json::Value& c) { c["logs"]["profile"]["rules"][1]["level"] = "info"; });
    ASSERT_EQ(0, ::kill(server.Pid(), SIGHUP));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(server.Log(), "Logging settings have successfully been updated") == 2; }))
        << server.Log();
    putInPlace("Drive");
    EXPECT_EQ("info", server.Config()["logs"]["profile"]["rules"][1]["level"].asString());
    EXPECT_EQ(0u, Count(server.Log(), "The core restarts for the change")) << server.Log();
    server.EditConfig([&](Json::Value& c) { c["logs"]["profile"]["rules"][1]["level"] = "debug"; });
    ASSERT_EQ(0, ::kill(server.Pid(), SIGHUP));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(server.Log(), "Logging settings have successfully been updated") == 3; }))
        << server.Log();
    // The rule still takes the local HTTP server's lines after the command,
    // and after a restart.
    const size_t lines = Count(kvtest::ReadFile(http), "\n");
    ASSERT_EQ(200, e2e::HttpStatus(server.Url("/status")));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Count(kvtest::ReadFile(http), "\n") > lines; })) << server.Log();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    ::unlink(http.c_str());
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(200, e2e::HttpStatus(server.Url("/status")));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(http).find("(http_backend)") != std::string::npos; }));
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A value the start names as one it does not know is refused by the
// command that would write it, in the start's own words, and the file stays
// as it was; a key of a newer program that the file held already stops no
// command. Accepted, "sctp" was written and named at the next start.
TEST(ServerEndToEnd, GivenAValueTheStartWouldName_WhenACommandWouldWriteIt_ThenItIsRefusedInTheStartsWords) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    server.EditConfig([](Json::Value& c) { c["cameras"][0]["keyOfANewerProgram"] = true; });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string configPath = server.WorkFile("camcored.config");
    const std::string before = kvtest::ReadFile(configPath);
    Json::Value args = ChannelArgs(server, "Yard", e2e::SmallSceneUrl(server));
    args["channels"][0]["video"]["rtsp_transport"] = "sctp";
    const Json::Value refused = JsonCmd(server, "device.channel.put", args);
    const std::string said = "cameras[1].rtspTransport: \"sctp\" is not one of \"tcp\", \"udp\", \"auto\"";
    EXPECT_EQ(400, refused["status"].asInt()) << refused;
    EXPECT_EQ(said, refused["reason"].asString()) << refused;
    EXPECT_EQ(before, kvtest::ReadFile(configPath));
    args["channels"][0]["video"]["rtsp_transport"] = "udp";
    ASSERT_NE(0, PutChannel(server, args)) << server.Log();
    EXPECT_EQ("udp", server.Config()["cameras"][1]["rtspTransport"].asString());

    // Typed into the file by hand, the start names it in the same words.
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    server.EditConfig([](Json::Value& c) { c["cameras"][1]["rtspTransport"] = "sctp"; });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_EQ(1u, Count(server.Output(), "`" + configPath + "': " + said + "\n")) << server.Output();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Misspelt keys typed into a camera, which the start names and runs with,
// stop no command: a camera before it is deleted (moving it up the list) in
// place, and the keys stay where they were typed. Before, the delete was
// refused with the keys named one place off.
TEST(ServerEndToEnd, GivenMisspeltKeysTheStartNamed_WhenACameraBeforeThemIsDeleted_ThenItIsDeletedAndTheyStay) {
    ServerRun server;
    ASSERT_NO_FATAL_FAILURE(StartEdited(server, [&](Json::Value& c) {
        for (int id : {2, 3}) {
            Json::Value camera = c["cameras"][0];
            camera["id"] = id;
            camera["name"] = "Camera " + std::to_string(id);
            camera["urlHigh"] = e2e::SmallSceneUrl(server);
            c["cameras"].append(camera);
        }
        c["cameras"][2]["recordTyp"] = "motion";
        c["cameras"][2]["rtspTransport"] = "sctp";
    }));
    const std::string file = "`" + server.WorkFile("camcored.config") + "': ";
    EXPECT_EQ(1u, Count(server.Output(), file + "cameras[2].recordTyp: unknown key")) << server.Output();
    Json::Value args(Json::objectValue);
    args["config_state_id"] = JsonCmd(server, "device.channel.get")["config_state_id"];
    args["channels"][0]["cam_id"] = 2 << 16;
    const Json::Value reply = JsonCmd(server, "device.channel.delete", args);
    EXPECT_EQ(200, reply["status"].asInt()) << reply.toStyledString();
    EXPECT_FALSE(reply["core_restart"].asBool()) << reply.toStyledString();
    const Json::Value cameras = server.Config()["cameras"];
    ASSERT_EQ(2u, cameras.size()) << cameras.toStyledString();
    EXPECT_EQ(3, cameras[1]["id"].asInt());
    EXPECT_EQ("motion", cameras[1]["recordTyp"].asString());
    EXPECT_EQ("sctp", cameras[1]["rtspTransport"].asString());
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A camera's configured dump ("sniffers") gets the stream's packets, under
// the base name of what is configured, in the work directory's "dumps".
// Before, no stream wrote to its dump: the file stayed empty.
TEST(ServerEndToEnd, GivenACameraDumpConfigured_ThenItsFileInTheDumpFolderGetsTheStreamsFrames) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    ServerRun server;
    ASSERT_NO_FATAL_FAILURE(StartEdited(server, [&](Json::Value& c) {
        c["cameras"][0]["urlHigh"] = camera.Url("/video");
        c["cameras"][0]["sniffers"]["high"]["pkstFile"] = "../gate.pkst";
    }));
    const std::string dump = server.WorkFile("dumps/gate.pkst");
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::PkstPeer::ReadDump(dump).keyFrames >= 2; }, seconds(60)))
        << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    EXPECT_NE(std::string::npos, kvtest::PkstPeer::ReadDump(dump).description.find("\"h264\""));
    EXPECT_NE(0, ::access(server.WorkFile("../gate.pkst").c_str(), F_OK));
}

// A camera that stays unreachable writes its first line, then one line a
// minute with the count of those held back, as logs.md says (the others go
// to debug, "(again)"). Before, every repeat went to debug and the line
// with the count never came.
TEST(ServerEndToEnd, GivenACameraThatStaysUnreachable_ThenItsLineComesAgainAfterAMinuteWithTheCountHeldBack) {
    ServerRun server;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/gone";
    ASSERT_NO_FATAL_FAILURE(StartEdited(server, [&](Json::Value& c) { c["cameras"][0]["urlHigh"] = url; }));
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream log(server.Log());
        for (std::string line; std::getline(log, line);)
            if (line.find("the RTSP session with ") != std::string::npos && line.find(url) != std::string::npos)
                out.push_back(line);
        return out;
    };
    // The camera is asked again every 10 s: the line with the count comes a
    // minute after the first.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return lines().size() >= 2; }, seconds(150))) << server.Log();
    const std::vector<std::string> seen = lines();
    EXPECT_EQ(std::string::npos, seen[0].find("more like it")) << seen[0];
    EXPECT_NE(std::string::npos, seen[1].find("connection refused (and ")) << seen[1];
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

TEST(ServerEndToEnd, GivenAChangeJustCommanded_WhenStoppedBeforeItIsApplied_ThenTheServerEndsCleanly) {
    // A change is applied a moment after its reply; a stop meanwhile cuts
    // that wait short, and the change's renew then asks the control thread,
    // which is stopping the core and waits for the renew. Once in place (a
    // camera), once by a core restart (an archive).
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_NE(0, PutChannel(server, "Yard", e2e::SmallSceneUrl(server))) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();

    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const Json::Value put = AddSecondArchive(server);
    ASSERT_TRUE(put["core_restart"].asBool()) << put.toStyledString();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

TEST(ServerEndToEnd, GivenUnknownKeysAndWords_ThenEachIsNamedOnceWithItsPathAndTheServerStarts) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    server.EditConfig([](Json::Value& c) {
        c["cameras"][0]["recordType"] = "motoin";
        c["cameras"][0]["recordTyp"] = "motion";
        c["localView"]["alowedOrigins"] = Json::Value(Json::arrayValue);
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string out = server.Output();
    const std::string file = "`" + server.WorkFile("camcored.config") + "': ";
    for (const std::string& finding :
         {std::string("cameras[0].recordTyp: unknown key"), std::string("localView.alowedOrigins: unknown key"),
          std::string("cameras[0].recordType: \"motoin\" is not one of \"disable\", \"continuous\", \"motion\", "
                      "\"schedule\"")})
        EXPECT_EQ(1u, Count(out, std::string(KORAVEL_SERVER_BIN) + ": " + file + finding + "\n")) << out;
    EXPECT_EQ(3u, Count(out, file)) << out;
    // The log has each of them too, once, as configuration.md says.
    const std::string log = server.Log();
    for (const std::string& finding :
         {std::string("cameras[0].recordTyp: unknown key"), std::string("localView.alowedOrigins: unknown key"),
          std::string("cameras[0].recordType: \"motoin\" is not one of")})
        EXPECT_EQ(1u, Count(log, file + finding)) << log;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

TEST(ServerEndToEnd, GivenBadInput_ThenOneLineSaysWhatAndWhereTheStatusIsNonZeroAndNothingIsLost) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    server.UseFreePort();
    const std::string configPath = server.WorkFile("camcored.config");
    const std::string good = kvtest::ReadFile(configPath);
    const std::map<std::string, off_t> before = WorkFiles(server);

    // Every refusal is one line of the program's own, and names the file or
    // the folder; the file the user edited stays as it was.
    // The status tells the service unit whether another try can help: 78 a
    // configuration to mend, 77 a permission, 1 anything else.
    auto refused = [&](const std::string& expected, const std::string& where, int expectedStatus,
                       const std::vector<std::string>& prefix = {}) {
        std::string out;
        const int status = server.RunToEnd({}, &out, prefix);
        EXPECT_EQ(expectedStatus, status) << out;
        EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
        EXPECT_EQ(0u, out.find(std::string(KORAVEL_SERVER_BIN) + ": ")) << out;
        EXPECT_NE(std::string::npos, out.find(expected)) << out;
        EXPECT_NE(std::string::npos, out.find("`" + where + "'")) << out;
    };
    auto edited = [&](const std::function<void(Json::Value&)>& edit) {
        Json::Value config = server.Config();
        edit(config);
        return config.toStyledString();
    };
    struct Case {
        std::string text;
        std::string expected;
        int status = 78;
    };
    const std::vector<Case> nonsense = {
        {good.substr(0, good.size() / 2), "configuration file syntax error"},
        {"\xFF\xFE garbage", "configuration file syntax error"},
        {"[1, 2]", "the configuration must be a JSON object"},
        {edited([](Json::Value& c) { c["cameras"] = c["cameras"][0]; }), "section \"cameras\": expected an array"},
        {edited([](Json::Value& c) { c["localView"]["streamerPort"] = "http"; }),
         "section \"localView\", key \"streamerPort\": expected an integer"},
        {edited([](Json::Value& c) { c["localView"]["streamerPort"] = 70000; }), "not a port number"},
        {edited([](Json::Value& c) { c["logs"]["profile"]["rules"][0]["level"] = "loud"; }),
         "section \"logs\": severity undefined"},
        // Refused by the core itself: the reason it logs is said here too.
        {edited([](Json::Value& c) { c["localView"]["address"] = "127.0.0.l"; }),
         "HTTP server cannot be created: cannot listen on 127.0.0.l:", 1},
    };
    for (const Case& c : nonsense) {
        kvtest::WriteFile(configPath, c.text);
        ::chmod(configPath.c_str(), 0600);
        refused(c.expected, configPath, c.status);
        EXPECT_EQ(c.text, kvtest::ReadFile(configPath));
    }
    kvtest::WriteFile(configPath, good);
    ::chmod(configPath.c_str(), 0600);

    {
        kvtest::PortHold other(server.Config()["localView"]["streamerPort"].asInt(), true);
        ASSERT_TRUE(other.held());
        refused("cannot listen on 127.0.0.1:" + std::to_string(server.Config()["localView"]["streamerPort"].asInt()) +
                    " (localView in",
                configPath, 78);
    }

    // A work directory that takes no new file.
    std::vector<std::string> noNewFile;
    std::string why;
    const bool canRefuse = NoNewFilePrefix(&noNewFile, &why);
    if (canRefuse) {
        ASSERT_EQ(0, ::chmod(server.WorkDir().c_str(), 0500));
        refused("cannot write in the work directory", server.WorkDir(), 77, noNewFile);
        ASSERT_EQ(0, ::chmod(server.WorkDir().c_str(), 0700));
        // A configuration it may not read: the line says what the file
        // needs, the owner the server runs as or a mode its owner reads.
        const passwd* user = ::getpwuid(::geteuid());
        ASSERT_NE(nullptr, user);
        const std::string me = user->pw_name, quoted = " '" + configPath + "')";
        ASSERT_EQ(0, ::chmod(configPath.c_str(), 0000));
        refused("permission denied reading configuration file `" + configPath + "': its mode is 0000, and its owner " +
                    me + " must be able to read it (chmod 600" + quoted,
                configPath, 77, noNewFile);
        ASSERT_EQ(0, ::chmod(configPath.c_str(), 0600));
        if (::geteuid() == 0) {
            // As a file written anew by root is to the service's user.
            ASSERT_EQ(0, ::chown(configPath.c_str(), 65534, 65534));
            refused("it is owned by nobody, and the server runs as root, which must own it (chown root:root" + quoted,
                    configPath, 77, noNewFile);
            ASSERT_EQ(0, ::chown(configPath.c_str(), 0, 0));
        }
    }

    // Nothing of what the server keeps was lost or changed by the refusals.
    EXPECT_EQ(good, kvtest::ReadFile(configPath));
    EXPECT_EQ(before, WorkFiles(server));
    server.Start();
    EXPECT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget));
    if (!canRefuse) GTEST_SKIP() << "the work directory that takes no new file was not tried: " << why;
}

}  // namespace
