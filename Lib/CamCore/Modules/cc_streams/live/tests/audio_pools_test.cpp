// The audio side of the worker pools, and what happens to the readers of a
// worker whose loop failed: they end at once, and the next request gets a
// fresh worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>

#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/media_stream_raw.h"
#include "cc_streams/stream_allocator.h"
#include "cc_streams/stream_worker_pools.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

const StreamKey kKey(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH);

AudioOutputEncodedParams Aac(uint32_t rate, uint32_t bitRate = 64000, uint32_t channels = 1) {
    AudioOutputEncodedParams p;
    p.codec = 3;
    p.format = AUDIO_FORMAT{rate, channels, 0};
    p.bitRate = bitRate;
    return p;
}

struct AudioPoolsTest : ::testing::Test {
    static void SetUpTestSuite() { MediaCodec_Create(nullptr); }
    StreamAllocator allocator;
    StreamDecoderManager decoders;
    StreamConverterManager converters;

    std::shared_ptr<EncodedStream> Audio(const AudioParams& p) {
        auto s = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "s#65536.q#h.t#us",
                                                 utils::MediaCircularBuffer::Limits{1 << 20, 10});
        s->SetAudioStreamParams(p, {});
        return s;
    }
    // A camera's stream of sound alone, its buffer of bufferBytes over 20 s.
    std::shared_ptr<MediaStreamEncoded> Camera(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                               std::uint64_t bufferBytes, const AudioParams& sound) {
        MediaStream::InitParams ip;
        ip.key = kKey;
        auto camera = std::make_shared<MediaStreamEncoded>(ip, allocator.GetDispatcherBus(),
                                                           utils::MediaCircularBuffer::Limits{bufferBytes, 20}, false,
                                                           nullptr, bus);
        camera->SetAudioStreamParams(sound.codec, sound, {});
        return camera;
    }
    // MP3 at 32 kbit/s of the given format.
    static AudioOutputEncodedParams Mp3(const AUDIO_FORMAT& format) {
        AudioOutputEncodedParams mp3;
        mp3.codec = 4;
        mp3.format = format;
        mp3.bitRate = 32000;
        return mp3;
    }
};

// Runs a reader's loop on a thread of its own until it ends.
class LoopRunner {
public:
    explicit LoopRunner(std::shared_ptr<MediaReader<EncodedStream>> reader) : reader_(std::move(reader)) {
        thread_ = std::thread([this] {
            result_ = ReaderLoop::Run<MediaReader<EncodedStream>>(
                "test", reader_, [](const EncodedStream::Meta&) { return ReaderLoop::Continue; },
                [](const EncodedStream::Position&) { return ReaderLoop::Continue; }, utils::BufferOffsetMs(0));
            ended_ = true;
        });
    }
    ~LoopRunner() {
        reader_->Cancel();
        thread_.join();
    }
    bool Ended() const { return ended_; }
    bool Result() const { return result_; }

private:
    std::shared_ptr<MediaReader<EncodedStream>> reader_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> result_{true};
    std::thread thread_;
};

}  // namespace

TEST_F(AudioPoolsTest, SharedAndBounded) {
    kvtest::LogCapture log({"stream"});
    auto alaw = Audio(AudioParams(101, 8000, 1, 0));
    auto d = decoders.GetAudioDecoder(alaw, kKey, allocator.GetDispatcherBus(), nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(d, decoders.GetAudioDecoder(alaw, kKey, allocator.GetDispatcherBus(), nullptr));
    EXPECT_TRUE(log.Contains("get audio decoder existed, [s#65536.q#h]"));
    EXPECT_EQ(1u, decoders.GetDecoderCount());

    auto decoded = d->GetInnerStream();
    auto get = [&](StreamConverterManager& pool, const AudioOutputEncodedParams& p) {
        return pool.GetAudioConverter(decoded, p, kKey, allocator.GetDispatcherBus(), nullptr);
    };
    auto a = get(converters, Aac(16000));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, get(converters, Aac(16000)));
    EXPECT_NE(a, get(converters, Aac(16000, 32000)));  // another bit rate, another output
    EXPECT_EQ(1u, converters.GetConverterCount());    // that one is already gone

    // Formats a network client may not ask for.
    AudioOutputEncodedParams none = Aac(16000);
    none.codec = -1;
    for (const AudioOutputEncodedParams& p : {Aac(12345), Aac(16000, 64000, 0), Aac(16000, 64000, 9), none}) {
        EXPECT_FALSE(get(converters, p));
    }
    EXPECT_TRUE(log.Contains("audio converter refused for [s#65536.q#h]: output codec 3, 1 channels, 12345 Hz"));
    EXPECT_EQ(1u, converters.GetConverterCount());

    // Video and audio converters share one cap, and an audio refusal is a warning.
    StreamConverterManager two(2);
    auto raw = std::make_shared<VideoRawStream>(allocator.GetDispatcherBus(), "raw", VideoRawParams());
    VideoOutputConvertedParams v;
    v.codec = 8;
    v.width = 320;
    v.height = 240;
    auto video = two.GetVideoConverter(raw, v, ZoomControl(), cc_hwaccel::Request(), kKey,
                                       allocator.GetDispatcherBus(), nullptr);
    auto first = get(two, Aac(16000));
    ASSERT_TRUE(video && first);
    EXPECT_FALSE(get(two, Aac(8000)));
    EXPECT_TRUE(log.Contains("can't create new audio converter, all converters is used!"));
    first.reset();
    EXPECT_TRUE(get(two, Aac(8000)));
}

// An audio decoder that cannot decode its stream fails: its readers end with
// an error at once, and the pool makes a fresh decoder for the next request.
TEST_F(AudioPoolsTest, FailedAudioDecoderEndsItsReaders) {
    kvtest::LogCapture log({"stream"});
    auto odd = Audio(AudioParams(77, 8000, 1, 0));  // no decoder for codec 77
    auto d = decoders.GetAudioDecoder(odd, kKey, allocator.GetDispatcherBus(), nullptr);
    auto reader = std::make_shared<MediaReaderAudio>(d->GetInnerStream(), nullptr, d, nullptr);
    d->AddHolder(reader->GetWakeLink());
    LoopRunner loop(reader);
    const st::Bytes frame(160, 1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        odd->WriteAudioFrame(frame.data(), frame.size(), 1000, 0);
        return loop.Ended();
    }));
    // Woken by the failure, not by the end of a wait for frames (5 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, kvtest::Scaled(std::chrono::seconds(4)));
    EXPECT_TRUE(d->IsFailed());
    EXPECT_FALSE(loop.Result());
    EXPECT_TRUE(reader->IsFailed());
    EXPECT_TRUE(log.Contains("<AudioStreamDecoder> [s#65536.q#h], loop stopped with critical error"));
    auto fresh = decoders.GetAudioDecoder(odd, kKey, allocator.GetDispatcherBus(), nullptr);
    EXPECT_NE(d, fresh);
    EXPECT_FALSE(fresh->IsFailed());
}

// A webcam whose converter fails (an encoder that cannot be made): the
// recording's reader ends at once with an error, and asking again (as the
// recording does) gets a working converter.
TEST_F(AudioPoolsTest, WebcamReaderRecoversFromAFailedConverter) {
    kvtest::LogCapture log({"stream"});
    boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("core"));
    MediaStreamManager streams;
    MediaReaderManager readers(streams, std::make_shared<PoolTranscoder>(decoders, converters, bus));
    MediaStream::InitParams ip;
    ip.key = kKey;
    auto webcam = std::make_shared<MediaStreamRaw>(ip, allocator.GetDispatcherBus(), VideoRawParams(),
                                                   utils::MediaCircularBuffer::Limits{0, 0}, false, bus);
    ASSERT_TRUE(streams.AddStream(webcam));
    webcam->SetVideoStreamParams(641, 481, RAW_CSP_I420);  // a size on no list: the request keeps it

    VideoOutputConvertedParams bad;
    bad.codec = 12345;  // no encoder for it
    bad.fps = 25;
    auto reader = readers.GetEncodedReader(kKey, bad, boost::none, ZoomControl());
    ASSERT_TRUE(reader);
    LoopRunner loop(reader);
    std::vector<uint8_t> pic(RawFrameSize(RAW_CSP_I420, 641, 481), 90);
    int64_t t = 1000;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        webcam->WriteVideoFrame(pic.data(), pic.size(), t += 40);
        return loop.Ended();
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kvtest::Scaled(std::chrono::seconds(4)));
    EXPECT_FALSE(loop.Result());
    EXPECT_TRUE(log.Contains("<VideoStreamConverter> [s#65536.q#h], create failed"));
    EXPECT_EQ(0u, converters.GetConverterCount());  // the failed one counts as gone

    VideoOutputConvertedParams good = bad;
    good.codec = 8;
    good.bitrate = 512;
    auto again = readers.GetEncodedReader(kKey, good, boost::none, ZoomControl());
    ASSERT_TRUE(again);
    auto out = dynamic_cast<MediaReaderEncoded*>(again.get())->GetStream();
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        webcam->WriteVideoFrame(pic.data(), pic.size(), t += 40);
        return out->GetVideoParams().width == 640;
    })) << [&] { std::string all; for (auto& l : log.Lines()) all += l + "\n"; return all; }();
    EXPECT_EQ(480, out->GetVideoParams().height);  // encoders take even sizes only
    EXPECT_FALSE(again->IsFailed());
}

// A camera's G.711 sound of the last seconds is in its buffer when a
// converted view of it is asked for (a live view that starts at a key frame
// of the recent past): the pipe is handed out with that sound converted,
// each frame keeping the camera's write time and frame time, so that a muxer
// finds the sound written with the picture it starts at. A view joining
// later shares the converter and finds the same span.
TEST_F(AudioPoolsTest, ConvertedSoundStartsBackInTheCamerasBufferWithItsWriteTimes) {
    boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("core"));
    auto camera = Camera(bus, 1 << 20, AudioParams(101, 8000, 1, 0));
    std::shared_ptr<EncodedStream> alaw = camera->GetAudioStream();
    // 4 s of 20 ms packets, the last written now.
    const int64_t now = utils::GetMonotonicTimeInMs();
    const int64_t first = now - 4000, firstFrameTime = 50000;
    const st::Bytes packet(160, 0xd5);
    for (int64_t i = 0; i <= 200; ++i)
        ASSERT_TRUE(alaw->WriteAudioFrame(packet.data(), packet.size(), firstFrameTime + i * 20, first + i * 20));

    PoolTranscoder transcoder(decoders, converters, bus);
    const AudioOutputEncodedParams mp3 = Mp3(AUDIO_FORMAT{8000, 1, 0});
    const MediaReaderManager::Pipe pipe = transcoder.MakeAudioPipe(camera.get(), mp3, camera->AddClient());
    ASSERT_TRUE(pipe.stream && pipe.converter);

    // Read at once: what the pipe's converter made before it was handed out.
    auto span = [](EncodedStream& s) {
        std::vector<std::pair<int64_t, int64_t>> times;  // write time, frame time
        EncodedStream::Position p;
        for (MoveResult r = s.Update(p, utils::BufferOffsetMs(UINT32_MAX), kAudioFilter);
             r == Moved || r == NewSession; r = s.ReadNextFrame(p, kAudioFilter))
            times.emplace_back(p.GetData().data.writeTime, p.GetData().data.frameTime);
        return times;
    };
    const auto times = span(*pipe.stream);
    ASSERT_GT(times.size(), 20u);
    // From the camera's first packet, within a sound frame or two, on to its last.
    EXPECT_LE(times.front().first, first + 300);
    EXPECT_GE(times.back().first, now - 300);
    EXPECT_LE(times.back().first, now);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i - 1].first, times[i].first) << i;
    // Frame times run on after the encoder's first frame (timed before its
    // start-up delay was known).
    for (size_t i = 2; i < times.size(); ++i) EXPECT_LT(times[i - 1].second, times[i].second) << i;
    // Each frame's time is the camera's, the encoder's delay taken off.
    EXPECT_NEAR(double(times.front().second), double(firstFrameTime), 300.0);
    EXPECT_NEAR(double(times.back().second - times.front().second), 4000.0, 400.0);
    EXPECT_NEAR(double(times.back().first - times.front().first), double(times.back().second - times.front().second),
                300.0);

    const MediaReaderManager::Pipe later = transcoder.MakeAudioPipe(camera.get(), mp3, camera->AddClient());
    EXPECT_EQ(pipe.converter, later.converter);
    EXPECT_EQ(times.front(), span(*later.stream).front());
}

// A camera's 48 kHz stereo sound that came late and then all at once (a
// network or a sender that stalled for seconds): the converted sound goes on
// without a hole. The decoded buffer held 1.4 s of such sound (0.7 s of
// AAC's, decoded to floats), the decoder filled it faster than the MP3
// converter read it, and the converter went on at the newest frame, a second
// and more after the one it had reached.
TEST_F(AudioPoolsTest, SoundThatComesInABurstIsConvertedWithoutAHole) {
    boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("core"));
    auto camera = Camera(bus, 8 << 20, AudioParams(500, 48000, 2, 2));  // 16-bit samples, passed through
    std::shared_ptr<EncodedStream> sound = camera->GetAudioStream();
    const st::Bytes packet(48 * 2 * 2 * 20, 0x11);  // 20 ms
    int64_t frameTime = 50000;
    auto write = [&](int64_t writeTime) {
        ASSERT_TRUE(sound->WriteAudioFrame(packet.data(), packet.size(), frameTime, writeTime));
        frameTime += 20;
    };
    // A second in time, as the view is asked for.
    const int64_t now = utils::GetMonotonicTimeInMs();
    for (int64_t i = 0; i < 50; ++i) write(now - 1000 + i * 20);

    PoolTranscoder transcoder(decoders, converters, bus);
    const AudioOutputEncodedParams mp3 = Mp3(AUDIO_FORMAT{44100, 2, 0});
    const MediaReaderManager::Pipe pipe = transcoder.MakeAudioPipe(camera.get(), mp3, camera->AddClient());
    ASSERT_TRUE(pipe.stream && pipe.converter);

    // Then 4 s of it at once.
    const int64_t burst = utils::GetMonotonicTimeInMs();
    for (int i = 0; i < 200; ++i) write(burst + i / 10);
    ASSERT_TRUE(pipe.converter->WaitTakenUpTo(burst + 19, kvtest::Scaled(std::chrono::seconds(20))));

    std::vector<int64_t> times;
    EncodedStream::Position p;
    for (MoveResult r = pipe.stream->Update(p, utils::BufferOffsetMs(UINT32_MAX), kAudioFilter);
         r == Moved || r == NewSession; r = pipe.stream->ReadNextFrame(p, kAudioFilter))
        times.push_back(p.GetData().data.frameTime);
    ASSERT_FALSE(times.empty());
    int64_t longest = 0, at = 0;
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] > longest) {
            longest = times[i] - times[i - 1];
            at = times[i];
        }
    EXPECT_LT(longest, 100) << "ending at " << at << "; " << times.size() << " frames from " << times.front() << " to "
                            << times.back();
    // On to the last of the burst, short of what the resampler and the
    // encoder still hold (a quarter of a second).
    EXPECT_NEAR(double(times.back()), double(frameTime), 400.0);
}
