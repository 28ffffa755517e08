// The archive routes of a running koravel-server over an archive the archive
// engine wrote: day and record lists, FLV playback at 1x and at a fast rate,
// previews, and the answers for a camera without records. Checked from the
// outside with curl and ffprobe.
#ifdef KV_HAVE_ARCHIVE_ROUTES
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>

#include <cc_archive/archive_manager.h>
#include <cc_archive/record_search.h>
#include <utils/time.h>

#include "h264_clip.h"

namespace {

const int kCamera = 1;

std::string Curl(const std::vector<std::string>& args, int* status = nullptr) {
    std::vector<std::string> argv = {kvtest::FindProgram("curl"), "-s", "-m", "30"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    const int rc = kvtest::Run(argv, &out);
    if (status) *status = rc;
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

// ffprobe's view of a media file: "codec,width,height,frames" of its video,
// then one line per frame "key,pts_time".
struct Probe {
    std::string stream;
    std::vector<std::pair<bool, double>> frames;
};

Probe ProbeFile(const std::string& path) {
    Probe p;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-select_streams", "v", "-count_frames",
                 "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", path},
                &p.stream);
    std::string frames;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-select_streams", "v", "-show_entries",
                 "frame=key_frame,pts_time", "-of", "csv=p=0", path},
                &frames);
    size_t at = 0;
    while (at < frames.size()) {
        const size_t end = frames.find('\n', at);
        const std::string line = frames.substr(at, end - at);
        const size_t comma = line.find(',');
        if (comma != std::string::npos) p.frames.emplace_back(line[0] == '1', std::atof(line.c_str() + comma + 1));
        at = end == std::string::npos ? frames.size() : end + 1;
    }
    return p;
}

class ArchiveRoutesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Two 4-second records of camera 1 a minute apart, an hour ago.
        t0_ = (utils::GetLocalTimeInMs() - 3600000) / 1000 * 1000;
        dir_ = new kvtest::TempDir;
        ::mkdir(dir_->file("data").c_str(), 0700);
        ::mkdir(dir_->file("run").c_str(), 0700);
        ::mkdir(dir_->file("archive").c_str(), 0700);
        WriteArchive();
        if (HasFatalFailure()) return;
        port_ = kvtest::FreeTcpPort();
        kvtest::WriteFile(dir_->file("camcored.config"), Config());
        ::chmod(dir_->file("camcored.config").c_str(), 0600);
        server_ = new kvtest::Process({"/usr/bin/env", "XDG_DATA_HOME=" + dir_->file("data"),
                                       "XDG_RUNTIME_DIR=" + dir_->file("run"), KORAVEL_SERVER_BIN, "-c",
                                       dir_->file("camcored.config")},
                                      dir_->file("server.log"));
        ASSERT_TRUE(kvtest::WaitForServerPort(*server_, port_, std::chrono::seconds(20)))
            << kvtest::ReadFile(dir_->file("server.log"));
    }
    static void TearDownTestSuite() {
        if (server_) {
            EXPECT_EQ(0, server_->Stop(SIGTERM, std::chrono::seconds(20)));
        }
        delete server_;
        server_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!server_) GTEST_SKIP() << "the archive or the server could not be set up";
    }

    static std::string Config() {
        const std::string camera = "{\"id\": " + std::to_string(kCamera) +
                                   ", \"name\": \"Recorded\", \"url\": \"animation://\", \"archiveId\": 0, "
                                   "\"recordType\": \"disable\", \"useSound\": false, \"usePtz\": false}";
        return "{\"logs\": {\"profile\": {\"rules\": [{\"level\": \"info\", \"out\": [{\"file\": \"" +
               dir_->file("camcore.log") + "\"}]}]}}, \"localView\": {\"useLocalView\": true, \"address\": "
               "\"127.0.0.1\", \"streamerPort\": " + std::to_string(port_) +
               "}, \"archive\": {\"id\": 0, \"path\": \"" + dir_->file("archive") + "\"}, \"cameras\": [" +
               camera + "]}";
    }

    // The archive engine writes the records through the archive manager, as
    // the server's recording does, and they are searchable before the
    // manager lets the folder go.
    static void WriteArchive() {
        const archive_test::H264Clip& clip = archive_test::H264Clip::Get();
        auto manager = std::make_shared<cc_archive::ArchiveManager>(nullptr);
        CamCore::ArchiveSettings s;
        s.id = utils::EntityId(0);
        s.path = dir_->file("archive");
        s.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(kCamera), 1});
        ASSERT_TRUE(manager->Create(s));
        const utils::StreamId stream = utils::CameraStreamId(utils::EntityId(kCamera));
        for (int64_t start : {t0_, t0_ + 60000}) {
            auto out = manager->GetRecStore(stream)->GetWriter()->CreateFragment(
                stream.AsInt(), 0, video_arch2::CodecInfo(320, 240, 25, 8, -1, 0, 0, 1));
            ASSERT_TRUE(out);
            for (size_t i = 0; i < clip.frames.size(); ++i)
                ASSERT_EQ(0, out->Write(video_arch2::ArchiveFrame(
                                 reinterpret_cast<const unsigned char*>(clip.frames[i].data()),
                                 uint32_t(clip.frames[i].size()), video_arch2::kVideoFrameId,
                                 start + 40 * int64_t(i), clip.keys[i]))
                                 .Code());
        }
        cc_archive::SetMainArchiveManager(manager);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Records(stream) == 2; }, std::chrono::seconds(20)));
        cc_archive::SetMainArchiveManager(nullptr);
        manager->Destroy();
    }
    static size_t Records(const utils::StreamId& stream) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        size_t n = 0;
        auto task = cc_archive::FindRecordByTime(
            stream, 0, t0_ - 1000, t0_ + 100000,
            [&](const std::vector<SERVER_RECSTORE_RECORD>& r) {
                std::lock_guard<std::mutex> l(m);
                for (const auto& x : r) n += x.endTime > x.beginTime ? 1 : 0;
                done = true;
                cv.notify_all();
            },
            [&](const video_arch2::Error&) {
                std::lock_guard<std::mutex> l(m);
                done = true;
                cv.notify_all();
            },
            cc_utils::CloudTimeConv());
        if (!task) return 0;
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::seconds(10), [&] { return done; });
        return n;
    }

    static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    static std::string Cam(int camera = kCamera) { return "camera=" + std::to_string(camera); }

    static int64_t t0_;
    static int port_;
    static kvtest::TempDir* dir_;
    static kvtest::Process* server_;
};

int64_t ArchiveRoutesTest::t0_ = 0;
int ArchiveRoutesTest::port_ = 0;
kvtest::TempDir* ArchiveRoutesTest::dir_ = nullptr;
kvtest::Process* ArchiveRoutesTest::server_ = nullptr;

TEST_F(ArchiveRoutesTest, DayAndRecordListsDescribeTheRecords) {
    const std::string range =
        "&startTime=" + std::to_string((t0_ - 1000) / 1000) + "&endTime=" + std::to_string(t0_ + 86400000);
    const Json::Value days = ParseJson(Curl({Url("/archive/days?" + Cam() + range)}));
    ASSERT_TRUE(days.isArray()) << days;
    ASSERT_EQ(1u, days.size()) << days;
    EXPECT_EQ((t0_ - 1000) / 1000, days[0]["date"].asInt64());
    EXPECT_EQ(2, days[0]["recordsCount"].asInt());

    const Json::Value list = ParseJson(Curl({Url("/archive/list?" + Cam() + range)}));
    ASSERT_TRUE(list.isArray()) << list;
    ASSERT_EQ(2u, list.size()) << list;
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
        EXPECT_NEAR(double(t0_ + 60000 * int64_t(i)), list[i]["startTime"].asDouble(), 1000.0) << list;
        EXPECT_NEAR(4000.0, list[i]["duration"].asDouble(), 200.0) << list;
    }

    // An unknown camera (404), a range without records, a bad argument.
    int status = 0;
    EXPECT_EQ("404", Curl({"-o", "/dev/null", "-w", "%{http_code}", Url("/archive/list?" + Cam(7) + range)}));
    EXPECT_EQ(Json::Value(Json::arrayValue),
              ParseJson(Curl({Url("/archive/list?" + Cam() + "&startTime=" + std::to_string(t0_ - 7200000) +
                                  "&endTime=" + std::to_string(t0_ - 3600000))})));
    EXPECT_EQ("400", Curl({"-o", "/dev/null", "-w", "%{http_code}", Url("/archive/days?" + Cam() + "&startTime=x")},
                          &status));
}

TEST_F(ArchiveRoutesTest, FlvPlaybackAtNormalRateAndFast) {
    // 1x, one record: every frame, paced at the recorded rate, one timeline.
    const std::string normal = dir_->file("normal.flv");
    auto begin = std::chrono::steady_clock::now();
    Curl({"-o", normal, Url("/flv/archive?" + Cam() + "&startTime=" + std::to_string(t0_))});
    const double normalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const Probe n = ProbeFile(normal);
    EXPECT_EQ("h264,320,240,100\n", n.stream);
    ASSERT_EQ(100u, n.frames.size());
    EXPECT_TRUE(n.frames.front().first);
    EXPECT_NEAR(3.96, n.frames.back().second - n.frames.front().second, 0.2);
    EXPECT_GT(normalSeconds, 3.0);

    // x8 over both records: only key frames, far faster than the recording.
    const std::string fast = dir_->file("fast.flv");
    begin = std::chrono::steady_clock::now();
    Curl({"-o", fast, Url("/flv/archive?" + Cam() + "&startTime=" + std::to_string(t0_) +
                          "&endTime=" + std::to_string(t0_ + 70000) + "&speed=8")});
    const double fastSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const Probe f = ProbeFile(fast);
    EXPECT_EQ(0u, f.stream.find("h264,320,240,")) << f.stream;
    // One key frame per second of record (with the frame that ends it), in
    // one rising timeline over both records.
    size_t keys = 0;
    for (size_t i = 0; i < f.frames.size(); ++i) {
        keys += f.frames[i].first ? 1 : 0;
        if (i == 0) continue;
        EXPECT_TRUE(f.frames[i].first || f.frames[i - 1].first) << "frame " << i;
        EXPECT_GT(f.frames[i].second, f.frames[i - 1].second) << "frame " << i;
    }
    EXPECT_GE(keys, 6u);
    EXPECT_LE(keys, 8u);
    ASSERT_FALSE(f.frames.empty());
    EXPECT_TRUE(f.frames.front().first);
    EXPECT_LT(fastSeconds, 6.0);

    EXPECT_EQ("404", Curl({"-o", "/dev/null", "-w", "%{http_code}",
                           Url("/flv/archive?" + Cam() + "&startTime=" + std::to_string(t0_ - 7200000))}));
}

TEST_F(ArchiveRoutesTest, PreviewIsAJpegOfTheRecordedPicture) {
    const std::string jpeg = dir_->file("preview.jpg");
    std::string type = Curl({"-f", "-o", jpeg, "-w", "%{content_type}",
                             Url("/preview/archive?" + Cam() + "&time=" + std::to_string(t0_ + 1000))});
    EXPECT_EQ("image/jpeg", type);
    std::string probe;
    EXPECT_EQ(0, kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-show_entries",
                              "stream=codec_name,width,height", "-of", "csv=p=0", jpeg},
                             &probe));
    EXPECT_EQ("mjpeg,320,240\n", probe);
    // Between the records, "exact" finds nothing; any other match takes the
    // next record of the minute.
    const std::string gap = std::to_string(t0_ + 30000);
    EXPECT_EQ("404", Curl({"-o", "/dev/null", "-w", "%{http_code}", Url("/preview/archive?" + Cam() + "&time=" + gap)}));
    EXPECT_EQ("200", Curl({"-o", "/dev/null", "-w", "%{http_code}",
                           Url("/preview/archive?" + Cam() + "&time=" + gap + "&match=near")}));
}

}  // namespace
#endif
