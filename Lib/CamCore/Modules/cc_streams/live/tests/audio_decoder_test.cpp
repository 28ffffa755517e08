// The audio stream decoder: G.711 frames of a stream come out as 16-bit
// samples in the decoder's own buffer, with the parameters first.
#include <gtest/gtest.h>

#include <thread>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>

#include "cc_streams/audio_stream_decoder.h"
#include "cc_streams/stream_allocator.h"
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
