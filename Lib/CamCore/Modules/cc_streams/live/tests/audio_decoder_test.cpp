// The audio stream decoder: G.711 frames of a stream come out as 16-bit
// samples in the decoder's own buffer, with the parameters first.
#include <gtest/gtest.h>

#include <thread>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>
#include <utils/time.h>

#include "cc_streams/audio_stream_converter.h"
#include "cc_streams/audio_stream_decoder.h"
#include "cc_streams/stream_allocator.h"
#include "reader_test_util.h"
#include "stream_test_util.h"

using namespace cc_stream;

TEST(AudioStreamDecoder, DecodesAlawIntoSamples) {
    MediaCodec_Create(nullptr);
    kvtest::LogCapture log({"stream"});
    StreamAllocator allocator;
    auto input = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "s#65536.q#h.t#us",
                                                 utils::MediaCircularBuffer::Limits{1 << 20, 10});
    input->SetAudioStreamParams(AudioParams(101, 8000, 1, 0), {});
    const StreamKey key(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH);
    auto decoder = std::make_shared<AudioStreamDecoder>(std::make_shared<MediaReaderAudio>(input, nullptr),
                                                        utils::BufferOffsetMs(0), key, allocator.GetDispatcherBus());
    auto output = decoder->GetInnerStream();
    EXPECT_EQ("s#65536.q#h.t#ad", output->GetDispatcherName());
    const st::Bytes alaw(160, 0xD5);  // 20 ms of silence
    // The decoder starts at the newest frame: once it is set up, every later frame is decoded.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        input->WriteAudioFrame(alaw.data(), alaw.size(), 900, 0);
        return output->GetAudioParams().codec == 32000;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto reader = std::make_shared<MediaReaderAudio>(output, nullptr);
    MediaReaderAudio::Position pos;
    ASSERT_NE(NoFrame, reader->Update(pos, utils::BufferOffsetMs(0)));  // past what came before
    for (int i = 0; i < 20; ++i) input->WriteAudioFrame(alaw.data(), alaw.size(), 1000 + 20 * i, 0);
    EXPECT_EQ(8000u, output->GetAudioParams().sampleRate);
    size_t bytes = 0;
    bool accepted = true;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        ReaderLoop::RunExtended<MediaReaderAudio>(
            "out", reader, pos, accepted,
            [&](const MediaReaderAudio::MetaData& m) {
                accepted = true;
                EXPECT_EQ(32000, m.audio.codec);
                return ReaderLoop::Continue;
            },
            [&](const MediaReaderAudio::Position& p) {
                bytes += p.GetData().data.size;
                return ReaderLoop::Continue;
            },
            &ReaderLoop::StopOnNoFrame, &MediaReaderAudio::TryNext, utils::BufferOffsetMs(0));
        return bytes + 2 * 64 >= 20 * 160 * 2;
    }));
    EXPECT_LE(bytes, size_t(21 * 160 * 2));
    EXPECT_TRUE(log.Contains("<AudioStreamDecoder> [s#65536.q#h], create decoder out_params: codec = raw(32000)"));
    decoder->Stop();
    EXPECT_TRUE(log.Contains(", stopped, this = "));
}

TEST(AudioStreamConverter, EncodesDecodedAudioInTheAskedCodec) {
    MediaCodec_Create(nullptr);
    kvtest::LogCapture log({"stream"});
    StreamAllocator allocator;
    auto input = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "s#65536.q#h.t#ad",
                                                 utils::MediaCircularBuffer::Limits{1 << 20, 10});
    input->SetAudioStreamParams(AudioParams(32000, 8000, 1, 2), {});  // 16-bit samples
    const StreamKey key(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH);
    AudioOutputEncodedParams wanted;
    wanted.codec = 3;  // AAC at 16 kHz: resampled and encoded
    wanted.format = AUDIO_FORMAT{16000, 1, 0};
    wanted.bitRate = 64000;
    auto converter = std::make_shared<AudioStreamConverter>(std::make_shared<MediaReaderAudio>(input, nullptr), wanted,
                                                            utils::BufferOffsetMs(0), key, allocator.GetDispatcherBus());
    auto output = converter->GetInnerStream();
    EXPECT_EQ(0u, output->GetDispatcherName().find("s#65536.q#h.t#ae."));
    EXPECT_EQ(3, output->GetAudioParams().codec);
    const st::Bytes pcm(320, 0);  // 20 ms of silence
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        input->WriteAudioFrame(pcm.data(), pcm.size(), utils::GetLocalTimeInMs(), 0);
        return log.Contains("create converter out_params: codec = aac(3)");
    })) << [&] { std::string all; for (auto& l : log.Lines()) all += l + "\n"; return all; }();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto reader = std::make_shared<MediaReaderAudio>(output, nullptr);
    size_t bytes = 0;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        input->WriteAudioFrame(pcm.data(), pcm.size(), utils::GetLocalTimeInMs(), 0);
        MediaReaderAudio::Position pos;
        bytes = 0;
        ReaderLoop::RunExtended<MediaReaderAudio>(
            "out", reader, pos, false, [](const MediaReaderAudio::MetaData&) { return ReaderLoop::Continue; },
            [&](const MediaReaderAudio::Position& p) {
                bytes += p.GetData().data.size;
                return ReaderLoop::Continue;
            },
            &ReaderLoop::StopOnNoFrame, &MediaReaderAudio::TryNext, utils::BufferFrameTime(0));
        return bytes >= 20;
    }));
    converter.reset();
    EXPECT_TRUE(log.Contains("<AudioStreamConverter> [s#65536.q#h], stopped, this = "));
}

// A decoded packet longer than the encoder takes at once is encoded whole,
// in pieces: five seconds of samples (more than the 4 s the encoder takes
// at once at this rate) become five seconds of AAC.
TEST(AudioStreamConverter, PacketBeyondTheEncoderInputIsEncodedWhole) {
    MediaCodec_Create(nullptr);
    kvtest::LogCapture log({"stream", "ccdll"});
    StreamAllocator allocator;
    auto input = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "s#65536.q#h.t#ad",
                                                 utils::MediaCircularBuffer::Limits{1 << 20, 10});
    input->SetAudioStreamParams(AudioParams(32000, 8000, 1, 2), {});
    AudioOutputEncodedParams wanted;
    wanted.codec = 3;  // AAC at 16 kHz: resampled, 1024 samples a frame
    wanted.format = AUDIO_FORMAT{16000, 1, 0};
    wanted.bitRate = 32000;
    const StreamKey key(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH);
    auto converter = std::make_shared<AudioStreamConverter>(std::make_shared<MediaReaderAudio>(input, nullptr), wanted,
                                                            utils::BufferOffsetMs(0), key, allocator.GetDispatcherBus());
    rt::LoopThread<MediaReaderAudio> out(std::make_shared<MediaReaderAudio>(converter->GetInnerStream(), nullptr),
                                         nullptr, utils::BufferFrameTime(0));
    st::Bytes pcm(5 * 8000 * 2);
    for (size_t i = 0; i < pcm.size(); i += 2) pcm[i + 1] = uint8_t((i / 2) % 40 < 20 ? 0x10 : 0xf0);  // 400 Hz square
    ASSERT_TRUE(input->WriteAudioFrame(pcm.data(), pcm.size(), 1000, 0));
    // 80000 samples at 16 kHz: 78 frames; the encoder may keep its last few.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return out.Count() >= 74; })) << out.Count() << " frames";
    EXPECT_TRUE(log.Contains("maxSoundIn = 64000"));  // the packet is beyond what the encoder takes at once
    const auto frames = out.Frames();
    EXPECT_LE(frames.size(), 79u);
    ASSERT_FALSE(frames.empty());
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1].frameTime, frames[i].frameTime) << i;
    EXPECT_FALSE(log.Contains("encode audio frame error"));
}
