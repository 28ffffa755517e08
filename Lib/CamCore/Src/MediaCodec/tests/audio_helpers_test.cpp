#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include <mediacodec/media_codec.h>

#include "MediaCodec/AudioHelpers.h"
#include "av_fixture.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
    std::string s = kvtest::ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Everything the helper makes of the chunks.
std::vector<uint8_t> DecodeChunks(CAudioDecoderHelper& h, const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> pcm;
    for (const auto& c : chunks) {
        EXPECT_TRUE(h.Decode(c.data(), uint32_t(c.size())));
        pcm.insert(pcm.end(), h.m_pPcmBuf, h.m_pPcmBuf + h.m_dwPcmLen);
    }
    return pcm;
}

std::vector<std::vector<uint8_t>> RandomChunks(const std::vector<uint8_t>& data, int maxSize, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t pos = 0; pos < data.size();) {
        size_t n = std::min<size_t>(data.size() - pos, 1 + rng() % maxSize);
        chunks.emplace_back(data.begin() + pos, data.begin() + pos + n);
        pos += n;
    }
    return chunks;
}

double Rms16(const std::vector<uint8_t>& b) {
    return avtest::Rms(b, false);
}

// The AAC encoder gives raw access units; ffmpeg reads them with ADTS
// headers (LC, mono).
void WriteAdts(std::ofstream& out, const uint8_t* au, uint32_t size, uint32_t rate) {
    const uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    uint32_t index = 0;
    while (index < 11 && rates[index] != rate) ++index;
    const uint32_t length = size + 7;
    const uint8_t h[7] = {0xff, 0xf1, uint8_t((1 << 6) | (index << 2)), uint8_t((1 << 6) | (length >> 11)),
                          uint8_t(length >> 3), uint8_t(((length & 7) << 5) | 0x1f), 0xfc};
    out.write(reinterpret_cast<const char*>(h), 7);
    out.write(reinterpret_cast<const char*>(au), size);
}

}  // namespace

TEST(AudioDecoderHelper, GivenG711AacAndMp3_WhenFedInChunks_ThenPcmMatchesWhatFfmpegDecodes) {
    MediaCodec_Create(nullptr);
    for (int codec : {int(Codecs::Audio::PCMU), int(Codecs::Audio::PCMA)}) {
        const bool ulaw = codec == Codecs::Audio::PCMU;
        std::string path = avtest::MakeSine(ulaw ? "g711.ul" : "g711.al", 8000, 1, 1.0,
                                            {"-ar", "8000", "-c:a", ulaw ? "pcm_mulaw" : "pcm_alaw", "-f",
                                             ulaw ? "mulaw" : "alaw"});
        std::vector<uint8_t> payload = Bytes(path);
        CAudioDecoderHelper h;
        int fmt = 0;
        ASSERT_TRUE(h.Create(codec, 1, 8000, fmt, nullptr, 0, 0));
        EXPECT_EQ(int(SAMPLE_FMT_S16), fmt);
        std::vector<uint8_t> pcm = DecodeChunks(h, RandomChunks(payload, 300, codec));
        std::vector<uint8_t> theirs = avtest::DecodeRaw(path, "s16le", {"-f", ulaw ? "mulaw" : "alaw", "-ar", "8000"});
        // The tail below 64 bytes waits for more input.
        ASSERT_LE(pcm.size(), theirs.size());
        EXPECT_GE(pcm.size() + 2 * 64, theirs.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), theirs.begin())) << codec;
        h.Destroy();
    }

    struct Frames {
        int codec;
        const char* name;
        std::vector<std::string> encode;
        int rate, channels;
    } frames[] = {
        {Codecs::Audio::AAC, "sine.aac", {"-ar", "16000", "-c:a", "aac", "-b:a", "48k"}, 16000, 1},
        {Codecs::Audio::MP3, "sine.mp3", {"-ar", "22050", "-c:a", "libmp3lame", "-b:a", "64k"}, 22050, 2},
    };
    for (const Frames& f : frames) {
        SCOPED_TRACE(f.name);
        std::string path = avtest::MakeSine(f.name, f.rate, f.channels, 2.0, f.encode);
        // Chunks of one to three whole frames: the decoder takes whole packets.
        std::vector<avtest::Packet> packets = avtest::Demux(path);
        ASSERT_GT(packets.size(), 10u);
        std::vector<std::vector<uint8_t>> chunks;
        for (size_t i = 0; i < packets.size();) {
            std::vector<uint8_t> c;
            for (size_t k = 0; k < 1 + i % 3 && i < packets.size(); ++k, ++i)
                c.insert(c.end(), packets[i].data.begin(), packets[i].data.end());
            chunks.push_back(c);
        }
        CAudioDecoderHelper h;
        int fmt = 0;
        ASSERT_TRUE(h.Create(f.codec, f.channels, f.rate, fmt, nullptr, 0, 0));
        std::vector<uint8_t> pcm = DecodeChunks(h, chunks);
        h.Destroy();
        const bool isFloat = fmt == int(SAMPLE_FMT_FLT);
        std::vector<uint8_t> theirs = avtest::DecodeRaw(path, isFloat ? "f32le" : "s16le");
        const double bytesPerSecond = double(f.rate) * f.channels * (isFloat ? 4 : 2);
        EXPECT_NEAR(double(pcm.size()) / bytesPerSecond, double(theirs.size()) / bytesPerSecond, 0.1);
        EXPECT_NEAR(avtest::Rms(pcm, isFloat), avtest::Rms(theirs, isFloat), 0.05 * avtest::Rms(theirs, isFloat));
    }
}

TEST(AudioDecoderHelper, GivenRawPcm_WhenDecoded_ThenSwappedCollectedAndAligned) {
    kvtest::LogCapture log({"ccdll"});
    CAudioDecoderHelper h;
    int fmt = -5;
    ASSERT_TRUE(h.Create(Codecs::Audio::PCMS16BE, 1, 8000, fmt, nullptr, 0, 0));
    EXPECT_EQ(2, fmt);
    EXPECT_EQ(16000u, h.m_dwPcmBufLen);
    std::vector<uint8_t> in(65);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i);
    ASSERT_TRUE(h.Decode(in.data(), 65));
    EXPECT_TRUE(log.Has("CAudioDecoderHelper::Decode: input pcm16 is not aligned"));
    ASSERT_EQ(64u, h.m_dwPcmLen);
    EXPECT_EQ(1, h.m_pPcmBuf[0]);
    EXPECT_EQ(0, h.m_pPcmBuf[1]);
    EXPECT_EQ(3, h.m_pPcmBuf[2]);

    // Below 64 bytes nothing is decoded; the next chunk takes all.
    ASSERT_TRUE(h.Decode(in.data(), 40));
    EXPECT_EQ(0u, h.m_dwPcmLen);
    ASSERT_TRUE(h.Decode(in.data(), 40));
    EXPECT_EQ(80u, h.m_dwPcmLen);
    h.Destroy();

    // Collected input that would reach 128 KiB is dropped: only the new input stays.
    int s16 = 2;
    ASSERT_TRUE(h.Create(Codecs::Audio::PCM16, 1, 8000, s16, nullptr, 0, 0));
    std::vector<uint8_t> first(100000, 0x11), second(100000, 0x22);
    ASSERT_TRUE(h.Decode(first.data(), uint32_t(first.size())));
    EXPECT_EQ(16000u, h.m_dwPcmLen);
    EXPECT_EQ(84000u, h.m_dwInLen);
    ASSERT_TRUE(h.Decode(second.data(), uint32_t(second.size())));
    EXPECT_TRUE(log.Has("CAudioDecoderHelper::Decode: decode buf overflow!"));
    ASSERT_EQ(16000u, h.m_dwPcmLen);
    EXPECT_EQ(0x22, h.m_pPcmBuf[0]);
    EXPECT_EQ(84000u, h.m_dwInLen);
    h.Destroy();

    // A larger minimum output wins; a raw odd length is raised by one.
    int raw = 2;
    ASSERT_TRUE(h.Create(Codecs::Audio::PCM16, 1, 8000, raw, nullptr, 0, 20001));
    EXPECT_EQ(20002u, h.m_dwPcmBufLen);
    h.Destroy();
    int bad = -1;
    EXPECT_FALSE(h.Create(32000, 1, 8000, bad, nullptr, 0, 0));
    EXPECT_TRUE(log.Has("CAudioDecoderHelper::Create: unknown raw codec"));
}

TEST(AudioDecoderHelper, GivenGarbageAndOverflow_WhenDecoded_ThenDroppedWithALineAndGoodAudioFollows) {
    MediaCodec_Create(nullptr);
    kvtest::LogCapture log({"ccdll"});
    std::string path = avtest::MakeSine("garbage_then.mp3", 22050, 1, 1.0, {"-ar", "22050", "-c:a", "libmp3lame"});
    std::vector<avtest::Packet> packets = avtest::Demux(path);
    CAudioDecoderHelper h;
    int fmt = 0;
    ASSERT_TRUE(h.Create(Codecs::Audio::MP3, 1, 22050, fmt, nullptr, 0, 0));
    std::vector<uint8_t> garbage(200, 0);
    EXPECT_TRUE(h.Decode(garbage.data(), uint32_t(garbage.size())));
    // Nothing of it waits to be retried with the good frames.
    EXPECT_EQ(0u, h.m_dwInLen);
    size_t pcm = 0;
    for (auto& p : packets) {
        ASSERT_TRUE(h.Decode(p.data.data(), uint32_t(p.data.size())));
        pcm += h.m_dwPcmLen;
    }
    EXPECT_GT(pcm, 22050u);
    EXPECT_FALSE(log.Contains("decode buf overflow"));
    h.Destroy();

    // Raw PCM never has to overflow; a decoder that keeps everything does at 128 KiB.
    EXPECT_FALSE(h.Decode(garbage.data(), 10));  // destroyed: refused
}

TEST(AudioDecoderHelper, GivenOpus_WhenCreated_ThenRefusedBecauseTheCodecLibraryHasNoOpusDecoder) {
    kvtest::LogCapture log({"ccdll"});
    CAudioDecoderHelper h;
    int fmt = 0;
    EXPECT_FALSE(h.Create(Codecs::Audio::OPUS, 2, 48000, fmt, nullptr, 0, 0));
    EXPECT_TRUE(log.Has("CAudioDecoderHelper::Create: create decoder error!"));
    EXPECT_TRUE(log.Has("CCodecLoader::NewAndCreateAudioDecoder: Load decoder error!"));
}

TEST(AudioEncoderHelper, GivenG711Pcm_WhenEncodedToAacAndMp3InChunks_ThenFfmpegDecodesTheSameLength) {
    MediaCodec_Create(nullptr);
    std::string path = avtest::MakeSine("enc_src.ul", 8000, 1, 2.0, {"-ar", "8000", "-c:a", "pcm_mulaw", "-f", "mulaw"});
    std::vector<uint8_t> payload = Bytes(path);
    CAudioDecoderHelper dec;
    int fmt = 0;
    ASSERT_TRUE(dec.Create(Codecs::Audio::PCMU, 1, 8000, fmt, nullptr, 0, 0));
    std::vector<uint8_t> pcm = DecodeChunks(dec, RandomChunks(payload, 700, 5));
    dec.Destroy();
    ASSERT_GT(pcm.size(), 30000u);

    struct Case {
        int codec;
        uint32_t rate;
        const char* file;
        const char* format;
    } cases[] = {{Codecs::Audio::AAC, 16000, "enc_out.aac", "aac"}, {Codecs::Audio::MP3, 16000, "enc_out.mp3", "mp3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CAudioEncoderHelper h;
        cc_stream::AudioOutputEncodedParams out;
        out.codec = c.codec;
        out.format = AUDIO_FORMAT{c.rate, 1, 0};
        out.bitRate = 64000;
        ASSERT_TRUE(h.Create(out, AUDIO_FORMAT{8000, 1, SAMPLE_FMT_S16}));
        EXPECT_TRUE(h.m_pResampler);  // 8 kHz S16 in, 16 kHz out
        EXPECT_EQ(h.m_dwMaxResampleOut, h.m_dwMaxSoundToEncode);
        EXPECT_EQ(c.rate, h.m_encFormat.sampleRate);

        std::string outPath = mctest::WorkDir() + "/" + c.file;
        std::ofstream file(outPath, std::ios::binary);
        int64_t last = -1;
        size_t outputs = 0;
        std::mt19937 rng(c.codec);
        auto write = [&] {
            if (c.codec == Codecs::Audio::AAC)
                WriteAdts(file, h.m_pCompressedBuf, h.m_dwCompressedLen, c.rate);
            else
                file.write(reinterpret_cast<const char*>(h.m_pCompressedBuf), h.m_dwCompressedLen);
        };
        // Chunks of up to 50 ms, as a live stream hands them over.
        for (size_t pos = 0; pos < pcm.size();) {
            uint32_t n = std::min<uint32_t>(uint32_t(pcm.size() - pos), 2 + 2 * (rng() % 400));
            std::memcpy(h.m_pSoundBuf, pcm.data() + pos, n);
            pos += n;
            int64_t t = 0;
            ASSERT_TRUE(h.Encode(n, t));
            if (h.m_dwCompressedLen) {
                EXPECT_GE(t, last);
                last = t;
                ++outputs;
                write();
            }
        }
        for (int i = 0; i < 100 && h.m_dwLeftLen >= 4096; ++i) {
            int64_t t = 0;
            ASSERT_TRUE(h.Encode(0, t));
            if (h.m_dwCompressedLen) {
                EXPECT_GE(t, last);
                last = t;
                write();
            }
        }
        file.close();
        h.Destroy();
        EXPECT_GT(outputs, 10u);
        std::vector<uint8_t> back = avtest::DecodeRaw(outPath, "s16le", {"-f", c.format});
        const double seconds = double(back.size()) / (2.0 * c.rate);
        EXPECT_NEAR(double(pcm.size()) / 16000.0, seconds, 0.25);
        // Time stamps advance with the audio: the last one near its end.
        EXPECT_NEAR(double(pcm.size()) / 16.0, double(last), 250.0);
        EXPECT_GT(Rms16(back), 0.3 * Rms16(pcm));
    }
}

// A live view's converted sound (MP3, 32 kbit/s, 44.1 kHz mono) from a
// camera's 20 ms G.711 packets: each frame comes out soon after its samples
// went in, so that the sound runs with the pictures of its time. LAME's bit
// reservoir held frames back up to 250 ms.
TEST(AudioEncoderHelper, GivenSoundIn20MsPackets_WhenEncodedToMp3ForALiveView_ThenEachFrameComesOutWithin120Ms) {
    MediaCodec_Create(nullptr);
    CAudioEncoderHelper h;
    cc_stream::AudioOutputEncodedParams out;
    out.codec = Codecs::Audio::MP3;
    out.format = AUDIO_FORMAT{44100, 1, 0};
    out.bitRate = 32000;
    ASSERT_TRUE(h.Create(out, AUDIO_FORMAT{8000, 1, SAMPLE_FMT_S16}));
    int64_t worst = 0;
    size_t frames = 0;
    std::vector<int16_t> packet(160);
    for (int k = 0; k < 250; ++k) {
        for (size_t i = 0; i < packet.size(); ++i)
            packet[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(k * 160 + int(i)) / 8000));
        std::memcpy(h.m_pSoundBuf, packet.data(), packet.size() * 2);
        int64_t t = 1000 + 20 * k;
        ASSERT_TRUE(h.Encode(uint32_t(packet.size() * 2), t));
        const int64_t in = 1000 + 20 * (k + 1);  // the end of the samples given so far, ms
        // Every frame the samples make, as the live converter asks for them.
        for (uint32_t waiting = UINT32_MAX;;) {
            if (h.m_dwCompressedLen != 0) {
                ++frames;
                if (k >= 25) worst = std::max(worst, in - t);  // after the encoder's start
            } else if (h.m_dwLeftLen == 0 || h.m_dwLeftLen >= waiting) {
                break;
            }
            waiting = h.m_dwLeftLen;
            t = 0;
            ASSERT_TRUE(h.Encode(0, t));
        }
    }
    EXPECT_GT(frames, 150u);  // 5 s of 26 ms frames, less the encoder's delay
    EXPECT_LE(worst, 120) << "ms from a frame's start to the end of the sound given when it came out";
}

TEST(AudioResamplerHelper, GivenFormats_WhenResampled_ThenPassThroughOrConverted) {
    MediaCodec_Create(nullptr);
    CAudioResamplerHelper r;
    AUDIO_FORMAT a{16000, 1, SAMPLE_FMT_S16}, b{8000, 1, SAMPLE_FMT_S16};
    ASSERT_TRUE(r.Create(&a, &a, 3200));
    std::vector<uint8_t> in(3200, 1);
    const uint8_t* out = nullptr;
    uint32_t len = 0;
    ASSERT_TRUE(r.Resample(in.data(), 3200, out, len));
    EXPECT_EQ(in.data(), out);
    EXPECT_EQ(3200u, len);

    ASSERT_TRUE(r.Create(&a, &b, 3200));
    uint32_t total = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(r.Resample(in.data(), 3200, out, len));
        EXPECT_EQ(r.m_outBuf.data(), out);
        total += len;
    }
    EXPECT_NEAR(16000.0, double(total), 200.0);
    r.Destroy();

    kvtest::LogCapture log({"ccdll"});
    r.m_bNeedResample = true;
    EXPECT_FALSE(r.Resample(in.data(), 3200, out, len));
    EXPECT_TRUE(log.Has("CAudioResamplerHelper::Resample: invalid state!"));
}
