// Raw-source streams are kept encoded with the webcam settings.
#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>

#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/media_stream_raw.h"
#include "cc_streams/raw_stream_encoder_control.h"
#include "cc_streams/stream_allocator.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

utils::StreamId Cam(int n) { return utils::StreamId(utils::EntityId(Json::Value(n))); }

struct EncoderControlTest : ::testing::Test {
    static void SetUpTestSuite() { MediaCodec_Create(nullptr); }
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    MediaStreamManager streams;
    StreamConverterManager converters;

    std::shared_ptr<MediaStreamRaw> AddRaw(int cam, StreamQuality q) {
        MediaStream::InitParams p;
        p.key = StreamKey(Cam(cam), q);
        auto s = std::make_shared<MediaStreamRaw>(p, allocator.GetDispatcherBus(), VideoRawParams(),
                                                  utils::MediaCircularBuffer::Limits{0, 0}, false, bus);
        EXPECT_TRUE(streams.AddStream(s));
        return s;
    }
};

}  // namespace

TEST_F(EncoderControlTest, SwitchedOff) {
    kvtest::LogCapture log({"stream"});
    RawStreamEncoderControl control(converters, streams, bus);
    RawStreamEncoderControl::Settings off;
    off.rawBuffering = false;
    EXPECT_TRUE(control.Start(off));
    EXPECT_TRUE(log.Contains("RAW-stream buffering is disabled!"));
    EXPECT_EQ(-1, control.GetVideoParams().codec);
    EXPECT_TRUE(bus->CreateContext(RawStreamEncoderControl::kContext, 10UL, utils::mbus::GroupParams::kRefuse));
}

TEST_F(EncoderControlTest, KeepsWebcamsEncoded) {
    kvtest::LogCapture log({"stream"});
    auto webcam = AddRaw(1, STREAM_QUALITY_HIGH);
    webcam->SetVideoStreamParams(320, 240, RAW_CSP_I420);
    auto later = AddRaw(2, STREAM_QUALITY_HIGH);  // no picture size yet
    auto medium = AddRaw(3, STREAM_QUALITY_MEDIUM);
    medium->SetVideoStreamParams(320, 240, RAW_CSP_I420);
    MediaStream::InitParams ip;
    ip.key = StreamKey(Cam(4), STREAM_QUALITY_HIGH);
    auto camera = std::make_shared<MediaStreamEncoded>(ip, allocator.GetDispatcherBus(),
                                                       utils::MediaCircularBuffer::Limits{1 << 20, 5}, false, nullptr, bus);
    streams.AddStream(camera);

    RawStreamEncoderControl control(converters, streams, bus);
    ASSERT_TRUE(control.Start(RawStreamEncoderControl::Settings()));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(control.GetConverter(Cam(1))); }));
    EXPECT_EQ(8, control.GetVideoParams().codec);
    EXPECT_EQ(2048, control.GetVideoParams().bitrate);
    EXPECT_EQ(25, control.GetVideoParams().gop);
    EXPECT_EQ(44100u, control.GetAudioParams().format.sampleRate);
    EXPECT_EQ(1u, control.GetAudioParams().format.channels);
    EXPECT_TRUE(log.Contains("started encoded reader for stream=65536"));
    EXPECT_EQ(1u, webcam->GetClientsCount());  // the source keeps running

    // Pictures come out encoded at the webcam's own size.
    auto out = control.GetConverter(Cam(1))->GetInnerStream();
    std::vector<uint8_t> pic(RawFrameSize(RAW_CSP_I420, 320, 240), 128);
    for (int i = 0; i < 3; ++i) webcam->WriteVideoFrame(pic.data(), pic.size(), 1000 + i * 40);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return out->GetVideoParams().width == 320; }));
    EXPECT_EQ(240, out->GetVideoParams().height);

    // The stream that announces its size later gets its converter then; the
    // others never do.
    EXPECT_TRUE(log.Contains("stream not availble, [s#131072.q#h]"));
    later->SetVideoStreamParams(160, 120, RAW_CSP_YUY2);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(control.GetConverter(Cam(2))); }));
    EXPECT_FALSE(control.GetConverter(Cam(3)));
    EXPECT_FALSE(control.GetConverter(Cam(4)));

    // Repeated information of the same webcam shares the running converter.
    auto first = control.GetConverter(Cam(1));
    Json::Value data;
    webcam->PostStreamInfoMsg("vparam", data);
    webcam->PostStreamInfoMsg("vparam", data);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("get video converter existed, [s#65536.q#h]"); }));
    EXPECT_EQ(first, control.GetConverter(Cam(1)));
    first.reset();
}
