// The kdsp_mod driver against the scripted device: stream parameters, video
// and audio packets of real H.264/AAC, audio gating, "snapshot", events and
// their renaming, resubscription, and the driver's errors.
#include <gtest/gtest.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include <chrono>
#include <mutex>

#include <boost/make_shared.hpp>
#include <device_db/event.h>
#include <device_db/media.h>

#include "kdsp/client.h"
#include "kdsp/kdsp_mod.h"
#include "utils/mbus/msgbus.h"
#include "utils/time.h"
#include "utils/url.h"

namespace {

using namespace std::chrono_literals;

class Recorder : public device_db::media::Handler {
public:
    void SetStreamParams(const device_db::media::StreamParams& p) override {
        std::lock_guard<std::mutex> l(m);
        if (p.video) video = *p.video;
        if (p.audio) audio = *p.audio;
    }
    void WriteMedia(const device_db::media::Packet& p) override {
        std::lock_guard<std::mutex> l(m);
        if (p.type == device_db::media::Packet::Video) {
            ++frames;
            keys += p.key_frame ? 1 : 0;
            if (firstFrame.empty()) firstFrame.assign(p.data, p.data + p.size);
            lastTime = p.time_ms;
        } else {
            ++audioFrames;
        }
    }
    void NotifyError(const device_db::media::SourceError& e) override {
        std::lock_guard<std::mutex> l(m);
        errors.push_back(e.message);
    }
    int Frames() {
        std::lock_guard<std::mutex> l(m);
        return frames;
    }
    std::mutex m;
    cc_stream::VideoParams video;
    cc_stream::AudioParamsExt audio;
    int frames = 0, keys = 0, audioFrames = 0;
    int64_t lastTime = 0;
    std::vector<uint8_t> firstFrame;
    std::vector<std::string> errors;
};

class KdspDriverTest : public ::testing::Test {
protected:
    boost::shared_ptr<device_db::media::Source> Media(const std::string& url, bool audio) {
        device_db::media::SourceSettings s;
        s.url = url;
        s.log_tag = "cam";
        s.audio_enabled = audio;
        return boost::dynamic_pointer_cast<device_db::media::Source>(driver.GetService(s));
    }
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("kdsp_driver_test");
    boost::shared_ptr<kdsp::Service> service = kdsp::Service::Create(bus);
    kdsp_mod::Protocol driver{service};
};

const char* kStream = R"({"methods": {"video.get": {"window": 1048576}}, "replies": {
    "video.get": {"stream": "h264", "width": 320, "height": 240, "fps": 25, "audio": true},
    "snapshot": {"stream": "h264", "width": 320, "height": 240, "fps": 25, "frames": 3}}})";

TEST_F(KdspDriverTest, GivenStream_ThenParametersKeyFramesAndAudioOnlyWhenWanted) {
    kvtest::KdspPeer peer(kStream);
    for (bool audio : {true, false}) {
        auto src = Media(peer.url() + "/?target=cam1&profile=main", audio);
        auto rec = boost::make_shared<Recorder>();
        src->Start(rec);
        EXPECT_THROW(src->Start(rec), std::runtime_error);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return rec->Frames() >= 30; }));
        src->Stop();
        std::lock_guard<std::mutex> l(rec->m);
        EXPECT_EQ(8, rec->video.codec);
        EXPECT_EQ(320, rec->video.width);
        EXPECT_EQ(240, rec->video.height);
        EXPECT_GE(rec->keys, 1);
        ASSERT_GE(rec->firstFrame.size(), 5u);
        EXPECT_EQ(0x09, rec->firstFrame[4] & 0x1f) << "an access unit of Annex-B H.264";
        EXPECT_NEAR(double(rec->lastTime), double(utils::GetLocalTimeInMs()), 5000.0);
        if (audio) {
            EXPECT_EQ(3, rec->audio.codec);
            EXPECT_EQ(16000u, rec->audio.sampleRate);
            EXPECT_EQ(256u, rec->audio.sampleFormat);
            EXPECT_GT(rec->audioFrames, 0);
        } else {
            EXPECT_EQ(0, rec->audioFrames);
        }
    }
    bool args = false;
    for (const std::string& l : peer.LogLines())
        args = args || l.find("\"args\": {\"target\": \"cam1\", \"profile\": \"main\"}") != std::string::npos;
    EXPECT_TRUE(args);
}

TEST_F(KdspDriverTest, GivenPreviewKeyAndAnEndingStream_ThenSnapshotIsAskedAndTheEndIsReported) {
    kvtest::KdspPeer peer(kStream);
    auto src = Media(peer.url() + "/?target=3&profile=main&preview", false);
    auto rec = boost::make_shared<Recorder>();
    src->Start(rec);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(rec->m);
        return !rec->errors.empty();
    }));
    EXPECT_EQ(3, rec->Frames());
    EXPECT_EQ("end of stream", rec->errors.front());
    bool snapshot = false;
    for (const std::string& l : peer.LogLines()) snapshot = snapshot || l.find("\"method\": \"snapshot\"") != std::string::npos;
    EXPECT_TRUE(snapshot);
    // Started again after the end, the source asks again.
    src->Stop();
    src->Start(rec);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return rec->Frames() >= 6; }));
}

// A device that refuses the stream is asked again by the source itself, the
// pause growing (1 s, then 2 s), and the refusal is reported once.
TEST_F(KdspDriverTest, GivenADeviceThatRefusesTheStream_ThenItIsAskedAgainAfterGrowingPausesAndTheRefusalReportedOnce) {
    kvtest::KdspPeer peer(R"({"replies": {"video.get": {"error": 5}}})");
    auto src = Media(peer.url() + "/?target=cam1", false);
    auto rec = boost::make_shared<Recorder>();
    auto asks = [&] {
        size_t n = 0;
        for (const std::string& l : peer.LogLines()) n += l.find("\"method\": \"video.get\"") != std::string::npos;
        return n;
    };
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> seen;
    src->Start(rec);
    for (size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(kvtest::WaitUntil([&] { return asks() >= n; }, 30s, 10ms)) << n;
        seen.push_back(Clock::now());
    }
    src->Stop();
    // Lower bounds only: a loaded machine makes the pauses longer, never shorter.
    EXPECT_GE(seen[1] - seen[0], 700ms);
    EXPECT_GE(seen[2] - seen[1], 1500ms);
    std::lock_guard<std::mutex> l(rec->m);
    EXPECT_EQ((std::vector<std::string>{"response failed: 5"}), rec->errors);
}

// A device whose stream is all unusable slices writes a line of each kind,
// not one per slice.
TEST_F(KdspDriverTest, GivenAStreamOfBadSlices_ThenEachKindOfLineIsWrittenOnce) {
    std::string replies;
    for (int i = 0; i < 500; ++i)
        replies += R"(5, {"type": "junk", "data": {}}, {"type": "v_info", "data": {"codec": "?"}}, )";
    kvtest::KdspPeer peer(R"({"methods": {"video.get": {"window": 1048576}}, "replies": {"video.get": {"replies": [)" +
                          replies + "{}]}}}");
    kvtest::LogCapture log({"kdsp_vid"});
    auto src = Media(peer.url() + "/?target=cam1", false);
    auto rec = boost::make_shared<Recorder>();
    src->Start(rec);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(rec->m);
        return !rec->errors.empty();
    }));
    src->Stop();
    EXPECT_EQ(1u, log.Count("OnVideoGetResponse(): bad response: "));
    EXPECT_EQ(1u, log.Count("OnVideoGetResponse(): unexpected response type: junk"));
    EXPECT_EQ(1u, log.Count("SetVideoSettings(): bad video params: "));
}

TEST_F(KdspDriverTest, GivenEvents_ThenRenamedDeliveredAndTheSubscriptionIsRestored) {
    kvtest::KdspPeer peer(R"({"replies": {"events.subscribe": {"events": [
        {"target": "cam1", "name": "alarm", "ts": 1000, "data": {"zone": 2}},
        {"target": "cam1", "name": "vca.line", "ts": 2000},
        {"target": "other", "name": "motion", "ts": 3000},
        {"target": "cam1", "name": "motion", "ts": 4000}], "end": "error:5"}}})");
    device_db::event::SourceSettings s;
    s.url = peer.url() + "/?target=cam1";
    s.options = "ev";
    s.channels[""].value = Json::Value("x");
    auto src = boost::dynamic_pointer_cast<device_db::event::Source>(driver.GetService(s));
    ASSERT_TRUE(src);
    std::mutex m;
    std::vector<std::string> got;
    src->Start([&](device_db::event::Event& e) {
        std::lock_guard<std::mutex> l(m);
        got.push_back(e.type + "@" + e.channel + "@" + std::to_string(e.time_ms) +
                      (e.data.isObject() ? "@" + std::to_string(e.data["zone"].asInt()) : ""));
    });
    EXPECT_THROW(src->Start([](device_db::event::Event&) {}), std::runtime_error);
    // The device ends the subscription with an error: a new one follows.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(m);
        return got.size() >= 6;
    }));
    src->Stop();
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ((std::vector<std::string>{"alert@cam1@1000@2", "orv.vca.line@cam1@2000", "motion@cam1@4000"}),
              std::vector<std::string>(got.begin(), got.begin() + 3));
    int subscribes = 0;
    for (const std::string& line : peer.LogLines())
        subscribes += line.find("\"targets\": [\"\", \"cam1\"]") != std::string::npos;
    EXPECT_GE(subscribes, 2);
}

TEST_F(KdspDriverTest, GivenBadSettings_ThenTheDriversErrors) {
    EXPECT_THROW(kdsp_mod::Protocol(boost::shared_ptr<kdsp::Service>()), std::runtime_error);
    EXPECT_EQ((std::vector<std::string>{"kdsp", "kdsp-local", "kdsp_local"}), driver.GetNames());
    try {
        Media("kdsp://camera.local:8000/?target=1", false);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Endpoint not found", e.what());
    }
    try {
        Media("kdsp://op:se cret@127.0.0.1:1/?target=1", false);
        FAIL();
    } catch (const utils::UrlParserError& e) {
        EXPECT_EQ(std::string::npos, std::string(e.what()).find("cret")) << e.what();
    }
    auto src = Media("kdsp://127.0.0.1:1/?target=1", false);
    EXPECT_THROW(src->Start(boost::shared_ptr<device_db::media::Handler>()), std::runtime_error);
    device_db::event::SourceSettings s;
    s.url = "kdsp://127.0.0.1:1";
    s.channels["a"];
    s.channels[""];
    auto ev = boost::dynamic_pointer_cast<device_db::event::Source>(driver.GetService(s));
    kvtest::LogCapture log({"kdsp_md"});
    EXPECT_THROW(ev->Start([](device_db::event::Event&) {}), std::runtime_error);
    EXPECT_TRUE(log.Contains("MakeRequest(): got empty target name!"));
}

}  // namespace
