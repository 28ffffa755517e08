// The event sources' motion detector manager on the bus: "sw.start" with a
// connected camera runs a detector on the stream nearest to 320 x 240,
// "update" changes the stored settings, a disconnection stops it, and
// nothing starts after StopAndDeleteDetectors or with an unknown type.
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/media_stream_raw.h>
#include <cc_streams/stream_allocator.h>
#include <event_storage/sw_md_manager.h>
#include <mediacodec/media_codec.h>

namespace {

const utils::StreamId kMdCam(196608);

struct ManagerRun {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("mdm")};
    cc_stream::StreamAllocator allocator;
    cc_stream::MediaStreamManager streams;
    std::vector<StreamQuality> asked;
    std::mutex m;
    std::unique_ptr<cc_sw_eventsrc::MotionDetectorManager> manager;

    ManagerRun() {
        MediaCodec_Create(nullptr);
        for (auto q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_LOW}) {
            cc_stream::MediaStream::InitParams p;
            p.key = cc_stream::StreamKey(kMdCam, q);
            auto s = std::make_shared<cc_stream::MediaStreamRaw>(p, allocator.GetDispatcherBus(),
                                                                 cc_stream::VideoRawParams(),
                                                                 utils::MediaCircularBuffer::Limits{1 << 20, 5},
                                                                 false, bus);
            s->SetVideoStreamParams(q == STREAM_QUALITY_HIGH ? 1920 : 352, q == STREAM_QUALITY_HIGH ? 1080 : 288,
                                    RAW_CSP_I420);
            std::vector<uint8_t> picture(q == STREAM_QUALITY_HIGH ? 1920 * 1080 * 3 / 2 : 352 * 288 * 3 / 2, 9);
            s->WriteVideoFrame(picture.data(), picture.size(), 1000);
            streams.AddStream(s);
        }
        cc_sw_eventsrc::MotionDetectorManager::Streams s;
        s.nearest = [this](const utils::StreamId& id, const cc_stream::Size& size) {
            return streams.GetVideoStreamNearestResolution(id, size);
        };
        s.rawReader = [this](const cc_stream::StreamKey& key) -> std::shared_ptr<cc_stream::MediaReaderRaw> {
            {
                std::lock_guard<std::mutex> lock(m);
                asked.push_back(*key.quality);
            }
            cc_stream::MediaStream* stream = streams.FindStream(key).get();
            if (!stream) return nullptr;
            return std::make_shared<cc_stream::MediaReaderRawVideo>(stream->GetVideoRawStream(), false, nullptr,
                                                                    stream->AddClient());
        };
        manager.reset(new cc_sw_eventsrc::MotionDetectorManager(bus, s));
        manager->SetRetryDelays(50, 100);
    }
    void Post(const std::string& type, const Json::Value& data = Json::Value()) {
        bus->Post(utils::mbus::MakeMsg(type, data, utils::mbus::MsgParams()), utils::mbus::MsgParams());
    }
    void Connected(bool on) {
        Json::Value state;
        state["connected"] = on;
        Post(on ? cc_msg::MakeCcisConnInfoStatMsgType(kMdCam, STREAM_QUALITY_HIGH)
                : cc_msg::MakeCcisConnOffUpdMsgType(kMdCam, STREAM_QUALITY_HIGH),
             state);
    }
    size_t Asked() {
        std::lock_guard<std::mutex> lock(m);
        return asked.size();
    }
    bool RunsOn(StreamQuality q) {
        int64_t last = -1;  // differs from every grid time: true while a detector runs on q
        unsigned c = 0, r = 0;
        std::vector<uint8_t> bits;
        return manager->GetDetectionData(kMdCam, q, last, c, r, bits);
    }
};

}  // namespace

TEST(SwMotionDetectorManager, GivenAStartedConnectedCamera_ThenItsDetectorReadsTheNearestStreamUntilItDisconnects) {
    ManagerRun run;
    EXPECT_FALSE(run.manager->HasSwDetector(kMdCam));
    run.Post(cc_msg::event_source::GetMsgType("sw.start", kMdCam));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return run.manager->HasSwDetector(kMdCam); }, std::chrono::seconds(10)));
    run.Connected(true);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return run.RunsOn(STREAM_QUALITY_LOW); }, std::chrono::seconds(10)));
    EXPECT_FALSE(run.RunsOn(STREAM_QUALITY_HIGH));
    // "update": sensitivity 70 stores level 30, above 100 level 0; {} keeps them.
    struct Step {
        Json::Value update;
        unsigned level;
        bool record;
    };
    Json::Value s70, s150, rec, empty(Json::objectValue);
    s70["sensitivity"] = 70;
    s150["sensitivity"] = 150;
    rec["recordEnabled"] = true;
    for (const Step& st : {Step{s70, 30, false}, Step{s150, 0, false}, Step{rec, 0, true}, Step{empty, 0, true}}) {
        run.Post(cc_msg::event_source::GetMsgType("update", kMdCam), st.update);
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                const auto s = run.manager->GetSettings(kMdCam);
                return s.level == st.level && s.recordEnabled == st.record;
            },
            std::chrono::seconds(10)))
            << st.update.toStyledString();
    }
    run.Connected(false);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !run.RunsOn(STREAM_QUALITY_LOW); }, std::chrono::seconds(10)));
    EXPECT_TRUE(run.manager->HasSwDetector(kMdCam));
    run.manager->StopAndDeleteDetectors();
    EXPECT_FALSE(run.manager->HasSwDetector(kMdCam));
    run.Post(cc_msg::event_source::GetMsgType("sw.start", kMdCam));
    EXPECT_FALSE(kvtest::WaitUntil([&] { return run.manager->HasSwDetector(kMdCam); }, std::chrono::seconds(1)));
    run.manager->Resume();
    run.Post(cc_msg::event_source::GetMsgType("sw.start", kMdCam));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return run.manager->HasSwDetector(kMdCam); }, std::chrono::seconds(10)));
}

TEST(SwMotionDetectorManager, GivenAnUnknownDetectorType_ThenTheStartFailsAndIsRetriedWithoutRunning) {
    ManagerRun run;
    cc_sw_eventsrc::SourceSettings bad;
    bad.type = 2;
    run.manager->SetSettings(kMdCam, bad);
    run.manager->SetSettings(kMdCam, bad);  // the same again: no second update
    EXPECT_EQ(2, run.manager->GetSettings(kMdCam).type);
    run.Post(cc_msg::event_source::GetMsgType("sw.start", kMdCam));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return run.manager->HasSwDetector(kMdCam); }, std::chrono::seconds(10)));
    run.Connected(true);
    // Each failed start asks for a reader; the retries ask again.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return run.Asked() >= 3; }, std::chrono::seconds(10)));
    EXPECT_FALSE(run.RunsOn(STREAM_QUALITY_LOW));
}
