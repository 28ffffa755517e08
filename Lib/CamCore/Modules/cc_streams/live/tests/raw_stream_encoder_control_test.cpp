// Raw-source streams are kept encoded with the webcam settings, through the
// reader factory: video through a shared converter, a microphone's samples
// through a shared audio decoder and converter.
#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>

#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/media_stream_raw.h"
#include "cc_streams/raw_stream_encoder_control.h"
#include "cc_streams/stream_allocator.h"
#include "cc_streams/stream_worker_pools.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

utils::StreamId Cam(int n) { return utils::StreamId(utils::EntityId(Json::Value(n))); }

struct EncoderControlTest : ::testing::Test {
    static void SetUpTestSuite() { MediaCodec_Create(nullptr); }
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    MediaStreamManager streams;
    StreamDecoderManager decoders;
    StreamConverterManager converters;
    MediaReaderManager readers{streams, std::make_shared<PoolTranscoder>(decoders, converters, bus)};

    std::shared_ptr<MediaStreamRaw> AddRaw(int cam, StreamQuality q, bool audio = false) {
        MediaStream::InitParams p;
        p.key = StreamKey(Cam(cam), q);
        const utils::MediaCircularBuffer::Limits limits{audio ? 262144u : 0u, audio ? 5u : 0u};
        auto s = std::make_shared<MediaStreamRaw>(p, allocator.GetDispatcherBus(), VideoRawParams(), limits, false, bus);
        EXPECT_TRUE(streams.AddStream(s));
        return s;
    }
    static std::shared_ptr<EncodedStream> BufferOf(const std::shared_ptr<MediaReader<EncodedStream>>& r) {
        auto* e = dynamic_cast<MediaReaderEncoded*>(r.get());
        return e ? e->GetStream() : nullptr;
    }
};

}  // namespace

TEST_F(EncoderControlTest, SwitchedOff) {
    kvtest::LogCapture log({"stream"});
    RawStreamEncoderControl control(readers, streams, bus);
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

    {
        RawStreamEncoderControl control(readers, streams, bus);
        ASSERT_TRUE(control.Start(RawStreamEncoderControl::Settings()));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(control.GetReader(Cam(1))); }));
        EXPECT_EQ(8, control.GetVideoParams().codec);
        EXPECT_EQ(2048, control.GetVideoParams().bitrate);
        EXPECT_EQ(25, control.GetVideoParams().gop);
        EXPECT_EQ(44100u, control.GetAudioParams().format.sampleRate);
        EXPECT_EQ(1u, control.GetAudioParams().format.channels);
        EXPECT_TRUE(log.Contains("started encoded reader for stream=65536"));
        EXPECT_TRUE(log.Contains("video encoded reader, stream = MSR[s#65536.q#h]"));
        EXPECT_LE(1u, webcam->GetClientsCount());  // the source keeps running

        // Pictures come out encoded at the webcam's own size.
        auto out = BufferOf(control.GetReader(Cam(1)));
        ASSERT_TRUE(out);
        std::vector<uint8_t> pic(RawFrameSize(RAW_CSP_I420, 320, 240), 128);
        for (int i = 0; i < 3; ++i) webcam->WriteVideoFrame(pic.data(), pic.size(), 1000 + i * 40);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return out->GetVideoParams().width == 320; }));
        EXPECT_EQ(240, out->GetVideoParams().height);

        // The stream that announces its size later gets its reader then; the
        // others never do.
        EXPECT_TRUE(log.Contains("stream not available, [s#131072.q#h]"));
        later->SetVideoStreamParams(160, 120, RAW_CSP_YUY2);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(control.GetReader(Cam(2))); }));
        EXPECT_FALSE(control.GetReader(Cam(3)));
        EXPECT_FALSE(control.GetReader(Cam(4)));

        // Repeated information of the same webcam replaces the reader and
        // shares the running converter.
        auto first = control.GetReader(Cam(1));
        Json::Value data;
        webcam->PostStreamInfoMsg("vparam", data);
        webcam->PostStreamInfoMsg("vparam", data);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("get video converter existed, [s#65536.q#h]"); }));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return control.GetReader(Cam(1)) != first; }));
        EXPECT_EQ(out, BufferOf(control.GetReader(Cam(1))));
        first.reset();

        // A reader that asks for no encoding of its own (a viewer of the
        // stream as it is) reads that converter's output too.
        auto asIs = readers.GetEncodedReader(StreamKey(Cam(1), STREAM_QUALITY_HIGH), boost::none, boost::none,
                                             ZoomControl());
        ASSERT_TRUE(asIs);
        EXPECT_EQ(out, BufferOf(asIs));
    }
    // The control takes its context and its readers with it: the webcams'
    // sources stop, and a new control can start on the same bus.
    EXPECT_EQ(0u, webcam->GetClientsCount());
    EXPECT_EQ(0u, converters.GetConverterCount());
    RawStreamEncoderControl again(readers, streams, bus);
    EXPECT_TRUE(again.Start(RawStreamEncoderControl::Settings()));
}

// A webcam with a microphone: its samples are kept encoded in the webcam
// audio codec next to the video, in one muxed reader.
TEST_F(EncoderControlTest, KeepsMicrophoneSoundEncoded) {
    kvtest::LogCapture log({"stream"});
    auto webcam = AddRaw(1, STREAM_QUALITY_HIGH, true);
    webcam->SetVideoStreamParams(320, 240, RAW_CSP_I420);
    webcam->SetAudioStreamParams(32000, AudioParams(32000, 16000, 1, 2), {});  // 16-bit samples

    RawStreamEncoderControl control(readers, streams, bus);
    RawStreamEncoderControl::Settings settings;
    settings.audioCodec = 3;  // AAC, resampled from 16 kHz
    ASSERT_TRUE(control.Start(settings));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return bool(control.GetReader(Cam(1))); }));
    EXPECT_TRUE(log.Contains("muxer encoded reader, stream = MSR[s#65536.q#h]"));
    EXPECT_TRUE(log.Contains("use audio, encoder = 1, decoder = 1"));
    EXPECT_EQ(1u, decoders.GetDecoderCount());  // the audio decoder (raw video needs none)
    EXPECT_EQ(2u, converters.GetConverterCount());  // video and audio

    // Read the muxed output: encoded pictures and AAC frames.
    auto reader = control.GetReader(Cam(1));
    std::vector<uint8_t> pic(RawFrameSize(RAW_CSP_I420, 320, 240), 100);
    const std::vector<uint8_t> pcm(640, 0);  // 20 ms
    int64_t t = 1000;
    MediaReader<EncodedStream>::Position pos;
    bool accepted = false;
    int audioFrames = 0, videoFrames = 0;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        webcam->WriteVideoFrame(pic.data(), pic.size(), t);
        for (int i = 0; i < 2; ++i) webcam->WriteAudioFrame(pcm.data(), pcm.size(), t + 20 * i);
        t += 40;
        ReaderLoop::RunExtended<MediaReader<EncodedStream>>(
            "test", reader, pos, accepted,
            [&](const EncodedStream::Meta& m) {
                accepted = true;
                if (m.audio.codec != -1) {
                    EXPECT_EQ(3, m.audio.codec);
                }
                return ReaderLoop::Continue;
            },
            [&](const EncodedStream::Position& p) {
                const auto d = p.GetData().data;
                (d.type == utils::MediaCircularBuffer::MetaData::kVideo ? videoFrames : audioFrames)++;
                return ReaderLoop::Continue;
            },
            &ReaderLoop::StopOnNoFrame, &MediaReader<EncodedStream>::TryNext, utils::BufferOffsetMs(10000));
        return audioFrames >= 3 && videoFrames >= 3;
    }));
}
