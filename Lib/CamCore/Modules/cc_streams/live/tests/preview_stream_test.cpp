// Live previews of a raw stream and of an encoded one, across size changes.
#include <gtest/gtest.h>

#include <mutex>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>
#include <utils/time.h>

#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/media_stream_raw.h"
#include "cc_streams/preview_stream.h"
#include "cc_streams/stream_allocator.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

utils::StreamId Cam(int n) { return utils::StreamId(utils::EntityId(Json::Value(n))); }

struct Consumer : CPreviewStreamCallback {
    void OnPreviewVideoStreamInfo(const VideoRawParams& raw, const VideoParams&, const AudioParams&) override {
        std::lock_guard<std::mutex> l(m);
        events.push_back("info " + std::to_string(raw.width) + "x" + std::to_string(raw.height));
        width = raw.width;
        height = raw.height;
    }
    void OnPreviewAudioStreamInfo(const AUDIO_FORMAT& f) override {
        std::lock_guard<std::mutex> l(m);
        events.push_back("audio " + std::to_string(f.sampleRate));
    }
    void OnPreviewStreamVideoFrame(const unsigned char* picture, const unsigned char* motion, unsigned mw,
                                   unsigned mh) override {
        std::lock_guard<std::mutex> l(m);
        events.push_back("picture");
        // RGB24 of the picture's centre.
        const size_t c = (size_t(height / 2) * width + width / 2) * 3;
        centre = {picture[c], picture[c + 1], picture[c + 2]};
        sawMotion = motion != nullptr;
        grid = motion ? std::vector<uint8_t>(motion, motion + size_t(mw) * mh) : std::vector<uint8_t>();
    }
    void OnPreviewStreamAudioFrame(const unsigned char* data, unsigned long size) override {
        std::lock_guard<std::mutex> l(m);
        audio.insert(audio.end(), data, data + size);
    }
    size_t Count(const std::string& e) {
        std::lock_guard<std::mutex> l(m);
        return size_t(std::count(events.begin(), events.end(), e));
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> l(m);
        return events;
    }
    std::mutex m;
    std::vector<std::string> events;
    std::vector<uint8_t> audio, centre, grid;
    int width = 0, height = 0;
    bool sawMotion = false;
};

struct PreviewTest : ::testing::Test {
    static void SetUpTestSuite() { MediaCodec_Create(nullptr); }
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    MediaStreamManager streams;
    StreamDecoderManager decoders;
};

}  // namespace

TEST_F(PreviewTest, RawStreamPicturesAudioAndSizeChange) {
    kvtest::LogCapture log({"stream"});
    MediaStream::InitParams p;
    p.key = StreamKey(Cam(1), STREAM_QUALITY_HIGH);
    auto raw = std::make_shared<MediaStreamRaw>(p, allocator.GetDispatcherBus(), VideoRawParams(),
                                                utils::MediaCircularBuffer::Limits{1 << 20, 5}, false, bus);
    ASSERT_TRUE(streams.AddStream(raw));
    Consumer consumer;
    auto in = PreviewStream::FindInputs(streams, decoders, p.key, bus);
    ASSERT_TRUE(in.video);
    in.audio = raw->GetAudioStream();  // PCM here: handed through unchanged
    PreviewStream preview(&consumer, p.key, RAW_CSP_RGB24, AUDIO_FORMAT{8000, 1, 2}, in);
    EXPECT_TRUE(log.Contains("use video+audio, [s#65536.q#h]"));
    EXPECT_EQ(1u, raw->GetClientsCount());

    raw->SetVideoStreamParams(64, 48, RAW_CSP_I420);
    std::vector<uint8_t> grey(RawFrameSize(RAW_CSP_I420, 64, 48), 128);
    raw->SetAudioStreamParams(0, AudioParams(0, 8000, 1, 2), {});
    const std::vector<uint8_t> pcm(320, 7);
    for (int i = 0; i < 3; ++i) {
        raw->WriteAudioFrame(pcm.data(), uint32_t(pcm.size()), 1000 + i * 40);
        raw->WriteVideoFrame(grey.data(), grey.size(), 1000 + i * 40);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return consumer.Count("picture") >= size_t(i + 1); }));
    }
    raw->SetVideoStreamParams(96, 64, RAW_CSP_BGRA);
    std::vector<uint8_t> bgra(RawFrameSize(RAW_CSP_BGRA, 96, 64), 0);
    for (size_t i = 0; i < bgra.size(); i += 4) bgra[i + 2] = 200;  // red
    raw->WriteVideoFrame(bgra.data(), bgra.size(), 2000);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return consumer.Count("picture") >= 4; }));
    // The picture size is announced before the first picture (audio may come first).
    const auto events = consumer.Events();
    const auto firstPicture = std::find(events.begin(), events.end(), "picture");
    EXPECT_NE(firstPicture, std::find(events.begin(), firstPicture, "info 64x48"));
    EXPECT_EQ(1u, consumer.Count("info 96x64"));
    EXPECT_EQ((std::vector<uint8_t>{200, 0, 0}), consumer.centre);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return consumer.Count("audio 8000") == 1; }));
    preview.Stop();
    EXPECT_FALSE(consumer.audio.empty());
    EXPECT_EQ(0u, consumer.audio.size() % pcm.size());
    EXPECT_TRUE(std::all_of(consumer.audio.begin(), consumer.audio.end(), [](uint8_t b) { return b == 7; }));
    EXPECT_EQ(PreviewStream::SampleBits(2), 16u);
    EXPECT_EQ(PreviewStream::SampleBits(3), 0u);
}

// The shared audio decoder may start back in the camera's sound (for live views
// of the recent past), so it may still be handing on sound written before
// the preview started: the preview plays only the sound written after.
TEST_F(PreviewTest, SoundThroughTheSharedDecoderStartsWithThePreview) {
    MediaStream::InitParams p;
    p.key = StreamKey(Cam(3), STREAM_QUALITY_HIGH);
    auto raw = std::make_shared<MediaStreamRaw>(p, allocator.GetDispatcherBus(), VideoRawParams(),
                                                utils::MediaCircularBuffer::Limits{1 << 20, 20}, false, bus);
    ASSERT_TRUE(streams.AddStream(raw));
    raw->SetVideoStreamParams(64, 48, RAW_CSP_I420);
    raw->SetAudioStreamParams(0, AudioParams(0, 8000, 1, 2), {});
    const std::vector<uint8_t> packet(320, 7);  // 20 ms of 16-bit samples
    const int64_t now = utils::GetMonotonicTimeInMs();
    auto held = [&](int64_t from, int count) {
        for (int64_t i = 0; i < count; ++i)
            ASSERT_TRUE(raw->GetAudioStream()->WriteAudioFrame(packet.data(), packet.size(), 1000 + i * 20,
                                                                from + i * 20));
    };
    held(now - 3000, 50);
    auto in = PreviewStream::FindInputs(streams, decoders, p.key, bus, true);
    ASSERT_TRUE(in.video && in.audio && in.audioWorker);
    Consumer consumer;
    PreviewStream preview(&consumer, p.key, RAW_CSP_RGB24, AUDIO_FORMAT{8000, 1, 2}, in);
    std::vector<uint8_t> grey(RawFrameSize(RAW_CSP_I420, 64, 48), 128);
    raw->WriteVideoFrame(grey.data(), grey.size(), 5000);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return consumer.Count("picture") >= 1; }));
    // Sound of the second before the preview, reaching it after its start.
    held(now - 1000, 50);
    for (int i = 1; i <= 3; ++i) {
        raw->WriteAudioFrame(packet.data(), uint32_t(packet.size()), 5000 + i * 40);
        raw->WriteVideoFrame(grey.data(), grey.size(), 5000 + i * 40);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return consumer.Count("picture") >= size_t(i + 1); }));
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(consumer.m);
        return !consumer.audio.empty();
    })) << ::testing::PrintToString(consumer.Events());
    preview.Stop();
    // Three packets' samples at most: none of the 100 held before.
    EXPECT_LE(consumer.audio.size(), 3 * packet.size());
}

// An encoded camera is previewed through a shared decoder, which follows the
// size change once the restarted source announces it.
TEST_F(PreviewTest, EncodedStreamThroughTheDecoder) {
    kvtest::LogCapture log({"stream"});
    MediaStream::InitParams p;
    p.key = StreamKey(Cam(2), STREAM_QUALITY_HIGH);
    auto cam = std::make_shared<MediaStreamEncoded>(p, allocator.GetDispatcherBus(),
                                                    utils::MediaCircularBuffer::Limits{8 << 20, 10}, false, nullptr, bus);
    ASSERT_TRUE(streams.AddStream(cam));
    Consumer consumer;
    {
        PreviewStream preview(&consumer, p.key, RAW_CSP_RGB24, boost::none,
                              PreviewStream::FindInputs(streams, decoders, p.key, bus));
        EXPECT_TRUE(log.Contains("no audio, only video,  [s#131072.q#h]"));
        cam->SetVideoStreamParams(8);
        const st::H264Clip& clip = st::Clip();
        for (size_t i = 0; i < 5; ++i) {
            cam->WriteVideoFrame(clip.frames[i].data(), uint32_t(clip.frames[i].size()), clip.keys[i], 1000 + i * 40);
            ASSERT_TRUE(kvtest::WaitUntil([&] { return consumer.Count("picture") >= i + 1; }));
        }
        EXPECT_EQ("info 320x240", consumer.Events().front());

        const st::H264Clip big = st::SplitAccessUnits(flvtest::MakeBytes(
            "preview_640x480.h264", {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-frames:v", "3", "-c:v",
                                     "libx264", "-bf", "0", "-threads", "1", "-f", "h264"}));
        cam->ResetStreamParams();  // what a restart of the source does
        cam->SetVideoStreamParams(8);
        for (size_t i = 0; i < big.frames.size(); ++i) {
            cam->WriteVideoFrame(big.frames[i].data(), uint32_t(big.frames[i].size()), big.keys[i], 2000 + i * 40);
            ASSERT_TRUE(kvtest::WaitUntil([&] { return consumer.Count("picture") >= 6 + i; }));
        }
        EXPECT_EQ(1u, consumer.Count("info 640x480"));
        EXPECT_EQ(1u, decoders.GetDecoderCount());
    }  // the destructor stops the preview
    EXPECT_TRUE(log.Contains("Finish wait thread end"));
    EXPECT_EQ(0u, decoders.GetDecoderCount());
    EXPECT_EQ(0u, cam->GetClientsCount());
}

TEST_F(PreviewTest, UnknownStreamIsRefused) {
    kvtest::LogCapture log({"stream"});
    Consumer consumer;
    const StreamKey key(Cam(9), STREAM_QUALITY_HIGH);
    EXPECT_THROW(PreviewStream(&consumer, key, RAW_CSP_RGB24, boost::none, PreviewStream::FindInputs(streams, decoders, key, bus)),
                 std::runtime_error);
    EXPECT_TRUE(log.Contains("failed to create reader, [s#589824.q#h]"));
}

// The motion grid handed with each picture: the stream's own grid while it is
// fresh, all motion while the detector state reports motion on the
// high-quality stream, nothing otherwise or when the consumer wants no
// detector state.
TEST_F(PreviewTest, MotionGridFollowsTheDetectorState) {
    MediaStream::InitParams p;
    p.key = StreamKey(Cam(1), STREAM_QUALITY_HIGH);
    auto raw = std::make_shared<MediaStreamRaw>(p, allocator.GetDispatcherBus(), VideoRawParams(),
                                                utils::MediaCircularBuffer::Limits{0, 0}, false, bus);
    ASSERT_TRUE(streams.AddStream(raw));
    raw->SetVideoStreamParams(32, 16, RAW_CSP_I420);
    std::vector<uint8_t> grey(RawFrameSize(RAW_CSP_I420, 32, 16), 128);
    CMotionStore& store = raw->GetMotionStore();
    const uint8_t cells[4] = {0, 1, 1, 0};

    struct Case {
        const char* name;
        bool noDetectorState;
        int motionQuality;  // 0: none reported
        int gridAgeMs;      // -1: no grid from a detector
        std::vector<uint8_t> grid;
    } cases[] = {
        {"quiet", false, 0, -1, {}},
        {"motion on the high stream", false, STREAM_QUALITY_HIGH, -1, {1}},
        {"motion on the medium stream", false, STREAM_QUALITY_MEDIUM, -1, {}},
        {"consumer wants no detector state", true, STREAM_QUALITY_HIGH, -1, {}},
        {"fresh grid", true, 0, 0, {0, 1, 1, 0}},
        {"grid of 250 ms ago", true, 0, 250, {}},
        {"old grid, motion on the high stream", false, STREAM_QUALITY_HIGH, 300, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            utils::LockGuard<utils::ThreadMutex> lock(store.mutex);
            store.width = store.height = 0;
            store.lastMotion.clear();
        }
        if (c.gridAgeMs >= 0) {
            store.SetMotionData(cells, 2, 2, 1000);
            utils::LockGuard<utils::ThreadMutex> lock(store.mutex);
            store.lastLocalTime -= c.gridAgeMs;
        }
        cc_eventsrc::CachedStateManager states(bus, 3000);
        if (c.motionQuality) states.UpdateState(Cam(1), StreamQuality(c.motionQuality));
        Consumer consumer;
        consumer.noDetectorState = c.noDetectorState;
        auto in = PreviewStream::FindInputs(streams, decoders, p.key, bus);
        in.detector = states.GetState(Cam(1));
        PreviewStream preview(&consumer, p.key, RAW_CSP_RGB24, boost::none, in);
        raw->WriteVideoFrame(grey.data(), grey.size(), 1000);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return consumer.Count("picture") >= 1; }));
        preview.Stop();
        EXPECT_EQ(c.grid, consumer.grid);
    }
}
