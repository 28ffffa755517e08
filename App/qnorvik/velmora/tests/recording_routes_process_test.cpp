// Recordings asked over HTTP of a running koravel-server: the demo camera
// recorded between "/archive/record_start" and "/archive/record_commit", RTSP
// cameras (one with sound) recorded for a given time by "/cmd/archive/record";
// each recording is then found by "/archive/list" and played by "/flv/archive".
#ifdef KV_HAVE_ARCHIVE_ROUTES
#include <sys/stat.h>

#include <chrono>
#include <csignal>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include <utils/time.h>

namespace {

std::string Curl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kvtest::FindProgram("curl"), "-s", "-m", "30"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    kvtest::Run(argv, &out);
    return out;
}

Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errors;
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errors)) ADD_FAILURE() << text << ": " << errors;
    return v;
}

class RecordingRoutesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        if (!kvtest::RtspServer::Available(&why)) {
            skip_ = "no RTSP server: " + why;
            return;
        }
        kvtest::RtspServerOptions o;
        o.shared = true;
        rtsp_ = new kvtest::RtspServer(o);
        dir_ = new kvtest::TempDir;
        for (const char* d : {"data", "run", "archive"}) ::mkdir(dir_->file(d).c_str(), 0700);
        port_ = kvtest::FreeTcpPort();
        auto camera = [](int id, const std::string& url, bool sound = false) {
            return "{\"id\": " + std::to_string(id) + ", \"name\": \"c" + std::to_string(id) + "\", \"url\": \"" + url +
                   "\", \"archiveId\": 0, \"recordType\": \"disable\", \"useSound\": " + (sound ? "true" : "false") +
                   ", \"usePtz\": false}";
        };
        kvtest::WriteFile(
            dir_->file("camcored.config"),
            "{\"logs\": {\"profile\": {\"rules\": [{\"level\": \"info\", \"out\": [{\"file\": \"" +
                dir_->file("camcore.log") +
                "\"}]}]}}, \"localView\": {\"useLocalView\": true, \"address\": \"127.0.0.1\", \"streamerPort\": " +
                std::to_string(port_) + "}, \"archive\": {\"id\": 0, \"path\": \"" + dir_->file("archive") +
                "\", \"preRecordTime\": 1000, \"postRecordTime\": 1000}, \"cameras\": [" +
                camera(1, "animation://") + ", " + camera(2, rtsp_->Url("/video")) + ", " +
                camera(3, rtsp_->Url("/live"), true) + "]}");
        ::chmod(dir_->file("camcored.config").c_str(), 0600);
        server_ = new kvtest::Process({"/usr/bin/env", "XDG_DATA_HOME=" + dir_->file("data"),
                                       "XDG_RUNTIME_DIR=" + dir_->file("run"), KORAVEL_SERVER_BIN, "-c",
                                       dir_->file("camcored.config")},
                                      dir_->file("server.log"));
        if (!kvtest::WaitForServerPort(*server_, port_, std::chrono::seconds(20)))
            skip_ = "the server did not start: " + kvtest::ReadFile(dir_->file("server.log"));
    }
    static void TearDownTestSuite() {
        if (server_) {
            EXPECT_EQ(0, server_->Stop(SIGTERM, std::chrono::seconds(20)));
        }
        delete server_;
        delete rtsp_;
        delete dir_;
        server_ = nullptr;
        rtsp_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) {
            if (server_) FAIL() << skip_;
            GTEST_SKIP() << skip_;
        }
    }

    static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // A timed recording holds what the camera sends from the request on (and
    // the pre-recording before it): one asked for while the camera's stream
    // still starts is shorter by that much. Waits for the camera's first
    // frame (the preview answers once there is one).
    static bool WaitForLive(int camera) {
        return kvtest::WaitUntil(
            [&] {
                return Curl({"-o", "/dev/null", "-w", "%{http_code}",
                             Url("/preview/live?camera=" + std::to_string(camera))}) == "200";
            },
            std::chrono::seconds(30), std::chrono::milliseconds(250));
    }

    // Waits until the camera's records between from and now hold one of at
    // least minMs; returns it ({} when none came).
    static Json::Value WaitForRecord(int camera, int64_t from, int64_t minMs) {
        Json::Value found;
        kvtest::WaitUntil(
            [&] {
                const Json::Value list =
                    ParseJson(Curl({Url("/archive/list?camera=" + std::to_string(camera) + "&startTime=" +
                                        std::to_string(from) + "&endTime=" +
                                        std::to_string(utils::GetLocalTimeInMs() + 60000))}));
                for (const Json::Value& r : list)
                    if (r["duration"].asInt64() >= minMs) found = r;
                return !found.isNull();
            },
            std::chrono::seconds(40), std::chrono::milliseconds(250));
        return found;
    }

    // ffprobe's "codec,width,height,frames" of the video of the record's
    // playback, and how long the playback took.
    static std::string PlayRecord(int camera, const Json::Value& record, const std::string& extra,
                                  double* seconds = nullptr) {
        const std::string flv = dir_->file("play" + std::to_string(camera) + ".flv");
        const int64_t start = record["startTime"].asInt64();
        const auto begin = std::chrono::steady_clock::now();
        Curl({"-o", flv, Url("/flv/archive?camera=" + std::to_string(camera) + "&startTime=" +
                             std::to_string(start) + "&endTime=" +
                             std::to_string(start + record["duration"].asInt64()) + extra)});
        if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::string probe;
        kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-select_streams", "v", "-count_frames",
                     "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", flv},
                    &probe);
        return probe;
    }

    static std::string skip_;
    static int port_;
    static kvtest::RtspServer* rtsp_;
    static kvtest::TempDir* dir_;
    static kvtest::Process* server_;
};

std::string RecordingRoutesTest::skip_;
int RecordingRoutesTest::port_ = 0;
kvtest::RtspServer* RecordingRoutesTest::rtsp_ = nullptr;
kvtest::TempDir* RecordingRoutesTest::dir_ = nullptr;
kvtest::Process* RecordingRoutesTest::server_ = nullptr;

TEST_F(RecordingRoutesTest, GivenStartAndCommitOverHttp_ThenTheDemoCameraIsRecordedAndPlays) {
    ASSERT_TRUE(WaitForLive(1)) << kvtest::ReadFile(dir_->file("camcore.log")).substr(0, 20000);
    const int64_t before = utils::GetLocalTimeInMs();
    const Json::Value started = ParseJson(Curl({"-X", "POST", "-H", "Content-Type: application/json", "-d",
                                                "{\"note\": \"door\"}", Url("/archive/record_start?camera=1")}));
    const std::string id = started["record_id"].asString();
    ASSERT_EQ(36u, id.size()) << started;
    // Three seconds of recording on the wall clock, then the commit.
    kvtest::WaitUntil([&] { return utils::GetLocalTimeInMs() - before >= 3000; }, std::chrono::seconds(5),
                      std::chrono::milliseconds(50));
    EXPECT_EQ("null\n", Curl({"-X", "POST", Url("/archive/record_commit?camera=1&recordId=" + id)}));
    // The id is spent: a second commit is refused.
    EXPECT_EQ("404", Curl({"-X", "POST", "-o", "/dev/null", "-w", "%{http_code}",
                           Url("/archive/record_commit?camera=1&recordId=" + id)}));

    const Json::Value record = WaitForRecord(1, before - 10000, 2500);
    ASSERT_FALSE(record.isNull()) << kvtest::ReadFile(dir_->file("camcore.log")).substr(0, 20000);
    EXPECT_GE(record["startTime"].asInt64(), before - 3000);
    EXPECT_LE(record["startTime"].asInt64(), before + 2000);
    const std::string probe = PlayRecord(1, record, "");
    EXPECT_EQ(0u, probe.find("h264,640,480,")) << probe;
    EXPECT_GE(std::atoi(probe.c_str() + 13), 40) << probe;
}

TEST_F(RecordingRoutesTest, GivenARecordCommandForAnRtspCamera_ThenItRecordsForItsDurationAndPlaysFast) {
    ASSERT_TRUE(WaitForLive(2)) << kvtest::ReadFile(dir_->file("camcore.log")).substr(0, 20000);
    const int64_t before = utils::GetLocalTimeInMs();
    // The answer is the moment from which the recording holds frames: now
    // less the pre-recording time of the configuration.
    const Json::Value from = ParseJson(Curl({"-X", "POST", Url("/cmd/archive/record?camera=2&duration=3000")}));
    const int64_t after = utils::GetLocalTimeInMs();
    ASSERT_TRUE(from.isIntegral()) << from;
    EXPECT_GE(from.asInt64(), before - 1000 - 500);
    EXPECT_LE(from.asInt64(), after - 1000 + 500);
    // A state change is never a GET.
    EXPECT_EQ("405", Curl({"-o", "/dev/null", "-w", "%{http_code}", Url("/cmd/archive/record?camera=2&duration=3000")}));

    // Ends by itself: no commit.
    const Json::Value record = WaitForRecord(2, before - 10000, 2500);
    ASSERT_FALSE(record.isNull()) << kvtest::ReadFile(dir_->file("camcore.log")).substr(0, 20000);
    EXPECT_LE(record["duration"].asInt64(), 12000) << record;
    double seconds = 0;
    const std::string probe = PlayRecord(2, record, "&speed=4", &seconds);
    EXPECT_EQ(0u, probe.find("h264,320,240,")) << probe;
    EXPECT_LT(seconds * 1000, record["duration"].asDouble() * 0.6) << record;
}

TEST_F(RecordingRoutesTest, GivenACameraWithSound_ThenItsRecordingPlaysBackVideoAndAudio) {
    ASSERT_TRUE(WaitForLive(3)) << kvtest::ReadFile(dir_->file("camcore.log")).substr(0, 20000);
    const int64_t before = utils::GetLocalTimeInMs();
    ASSERT_TRUE(ParseJson(Curl({"-X", "POST", Url("/cmd/archive/record?camera=3&duration=2000")})).isIntegral());
    const Json::Value record = WaitForRecord(3, before - 10000, 2000);
    ASSERT_FALSE(record.isNull()) << kvtest::ReadFile(dir_->file("camcore.log")).substr(0, 20000);
    const std::string flv = dir_->file("sound.flv");
    const int64_t start = record["startTime"].asInt64();
    Curl({"-o", flv, Url("/flv/archive?camera=3&startTime=" + std::to_string(start) +
                         "&endTime=" + std::to_string(start + record["duration"].asInt64()))});
    std::string streams;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-count_packets", "-show_entries",
                 "stream=codec_type,codec_name,nb_read_packets", "-of", "csv=p=0", flv},
                &streams);
    EXPECT_NE(std::string::npos, streams.find("h264,video,")) << streams;
    // The camera's G.711, recorded as it came, plays as MP3 by default, as
    // browser players take it.
    const std::string mp3 = "mp3,audio,";
    const size_t audio = streams.find(mp3);
    ASSERT_NE(std::string::npos, audio) << streams;
    EXPECT_GT(std::atoi(streams.c_str() + audio + mp3.size()), 10) << streams;
    std::string errors;
    EXPECT_EQ(0, kvtest::Run({kvtest::FindProgram("ffmpeg"), "-v", "error", "-i", flv, "-f", "null", "-"}, &errors));
    EXPECT_EQ("", errors);
}

}  // namespace
#endif
