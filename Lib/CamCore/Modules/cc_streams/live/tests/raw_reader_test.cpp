// Readers of decoded pictures: an encoded camera read through its shared
// decoder (every picture, in order, parameters first), the decoder's rate
// requests of its readers, a raw camera read directly, and the requests that
// get no reader.
#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>

#include "cc_streams/media_reader_manager.h"
#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/media_stream_raw.h"
#include "cc_streams/stream_allocator.h"
#include "cc_streams/stream_worker_pools.h"
#include "reader_test_util.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

const utils::StreamId kCam(utils::EntityId(Json::Value(1)));
const StreamKey kHigh(kCam, STREAM_QUALITY_HIGH);

struct RawReaderTest : ::testing::Test {
    static void SetUpTestSuite() { MediaCodec_Create(nullptr); }
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    MediaStreamManager streams;
    StreamDecoderManager decoders;
    StreamConverterManager converters;
    MediaReaderManager readers{streams, std::make_shared<PoolTranscoder>(decoders, converters, bus)};

    std::shared_ptr<MediaStreamEncoded> AddEncoded(const StreamKey& key) {
        MediaStream::InitParams p;
        p.key = key;
        auto s = std::make_shared<MediaStreamEncoded>(p, allocator.GetDispatcherBus(),
                                                      utils::MediaCircularBuffer::Limits{8 << 20, 10}, false, nullptr, bus);
        s->SetVideoStreamParams(8);
        streams.AddStream(s);
        return s;
    }
};

VideoStreamDecoder* DecoderOf(const std::shared_ptr<MediaReaderRaw>& r) {
    auto raw = std::dynamic_pointer_cast<MediaReaderRawVideo>(r);
    return raw ? dynamic_cast<VideoStreamDecoder*>(raw->GetDecoder().get()) : nullptr;
}

}  // namespace

TEST_F(RawReaderTest, EncodedCameraThroughTheSharedDecoder) {
    auto camera = AddEncoded(kHigh);
    auto first = readers.GetVideoRawReader(kHigh, false);
    auto second = readers.GetVideoRawReader(kHigh, false);
    ASSERT_TRUE(first && second);
    VideoStreamDecoder* decoder = DecoderOf(first);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder, DecoderOf(second));
    EXPECT_EQ(1u, decoders.GetDecoderCount());
    EXPECT_EQ(2u, camera->GetClientsCount());

    // Every picture, in order, after the parameters.
    const st::H264Clip& clip = st::Clip();
    {
        rt::LoopThread<MediaReaderRaw> loop(first);
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            ASSERT_TRUE(camera->WriteVideoFrame(clip.frames[i].data(), uint32_t(clip.frames[i].size()), clip.keys[i],
                                                1000 + int64_t(i) * 40));
            ASSERT_TRUE(kvtest::WaitUntil([&] { return loop.Count() > i; })) << "picture " << i;
        }
        const auto seen = loop.Frames();
        EXPECT_EQ(1, loop.Params());
        ASSERT_EQ(clip.frames.size(), seen.size());
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1].frameTime, seen[i].frameTime) << i;
        EXPECT_EQ(320, seen.back().width);
        EXPECT_EQ(240, seen.back().height);
    }

    // Rates: every picture while any reader asks for 0; a reader that goes
    // takes its request with it.
    EXPECT_EQ(10u, first->UpdateDecodedFps(10));
    EXPECT_EQ(10u, first->UpdateDecodedFps(10));
    EXPECT_EQ(0u, decoder->GetDecodedFps());
    second.reset();
    EXPECT_EQ(10u, decoder->GetDecodedFps());
    auto third = readers.GetVideoRawReader(kHigh, true);
    EXPECT_EQ(0u, decoder->GetDecodedFps());
    EXPECT_EQ(15u, third->UpdateDecodedFps(15));
    EXPECT_EQ(15u, decoder->GetDecodedFps());
    third.reset();
    EXPECT_EQ(10u, decoder->GetDecodedFps());
    first.reset();
    EXPECT_EQ(0u, decoders.GetDecoderCount());
    EXPECT_EQ(0u, camera->GetClientsCount());
}

TEST_F(RawReaderTest, RawCameraReadDirectlyAndRefusals) {
    kvtest::LogCapture log({"stream"});
    MediaStream::InitParams p;
    p.key = kHigh;
    auto raw = std::make_shared<MediaStreamRaw>(p, allocator.GetDispatcherBus(), VideoRawParams(),
                                                utils::MediaCircularBuffer::Limits{1 << 20, 5}, false, bus);
    streams.AddStream(raw);
    raw->SetVideoStreamParams(64, 48, RAW_CSP_I420);
    auto reader = readers.GetVideoRawReader(kCam, false, Size{640, 480});  // the nearest size
    ASSERT_TRUE(reader);
    EXPECT_FALSE(DecoderOf(reader));
    EXPECT_EQ(0u, reader->UpdateDecodedFps(10));
    EXPECT_TRUE(log.Contains("video raw reader, stream = MSR[s#65536.q#h]"));
    const st::Bytes picture(64 * 48 * 3 / 2, 7);
    {
        rt::LoopThread<MediaReaderRaw> loop(reader);
        ASSERT_TRUE(raw->WriteVideoFrame(picture.data(), picture.size(), 5000));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return loop.Count() == 1; }));
        EXPECT_EQ(64, loop.Frames()[0].width);
        EXPECT_EQ(1, loop.Params());
    }

    // No stream, or no decoder for an encoded one: no reader, no client left.
    EXPECT_FALSE(readers.GetVideoRawReader(StreamKey(kCam, STREAM_QUALITY_LOW), false));
    EXPECT_FALSE(readers.GetVideoRawReader(StreamKey(kCam, STREAM_QUALITY_HIGH, true), false));
    auto encoded = AddEncoded(StreamKey(utils::StreamId(utils::EntityId(Json::Value(2))), STREAM_QUALITY_HIGH));
    MediaReaderManager noDecoders(streams);
    EXPECT_FALSE(noDecoders.GetVideoRawReader(encoded->GetStreamKey(), false));
    EXPECT_TRUE(log.Contains("failed to create video decoder: decoding is not available, MSE[s#131072.q#h]"));
    EXPECT_FALSE(noDecoders.GetAudioRawReader(encoded->GetStreamKey()));
    EXPECT_EQ(0u, encoded->GetClientsCount());
    EXPECT_THROW(MediaReaderRawVideo(raw->GetVideoRawStream(), false, std::make_shared<StreamConverterBase>(), nullptr),
                 std::invalid_argument);
}

// A measured rate is served at the offered rate it is near, never one far
// above it: a camera of 30 that measures 29 at 30, not at 25.
TEST(OfferedRates, GivenMeasuredRates_ThenEachIsServedAtTheOfferedRateItIsNear) {
    const struct {
        int32_t measured, served;
    } cases[] = {{0, 0},   {1, 1},   {7, 6},   {9, 8},   {14, 15}, {22, 24}, {24, 24},
                   {25, 25}, {26, 25}, {28, 30}, {29, 30}, {30, 30}, {60, 30}};
    for (const auto& c : cases) EXPECT_EQ(StreamConverterManager::OfferedRateNear(c.measured), c.served) << c.measured;
}
