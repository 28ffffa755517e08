// Audio decoder, encoder and resampler on sound made by the ffmpeg program,
// held against what ffmpeg itself decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "av_fixture.h"
#include "ffmpeg/audio_decoder.h"
#include "ffmpeg/audio_encoder.h"
#include "ffmpeg/audio_resampler.h"
#include "ffmpeg/ffmpeg_lib.h"
#include "mediacodec/media_codec.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

struct Released {
    void operator()(CAudioDecoderBase* d) const {
        d->DestroyDecoder();
        d->Delete();
    }
    void operator()(CAudioEncoderBase* e) const {
        e->DestroyEncoder();
        e->Delete();
    }
    void operator()(CAudioResamplerBase* r) const {
        r->Destroy();
        r->Delete();
    }
};
using DecoderPtr = std::unique_ptr<CAudioDecoderBase, Released>;
using EncoderPtr = std::unique_ptr<CAudioEncoderBase, Released>;
using ResamplerPtr = std::unique_ptr<CAudioResamplerBase, Released>;

class AudioCodecTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MediaCodec_Create(nullptr), 1); }
};

// Decodes every packet of the chosen stream, concatenating the samples.
std::vector<uint8_t> DecodeAll(CAudioDecoderBase* d, const std::vector<avtest::Packet>& packets, int stream = -1) {
    std::vector<uint8_t> all;
    std::vector<int16_t> out(d->GetMinOutBufLen() / 2);
    for (const auto& p : packets) {
        if (stream >= 0 && p.stream != stream)
            continue;
        uint32_t consumed = 0, produced = 0;
        int r = d->Decode(p.data.data(), uint32_t(p.data.size()), out.data(), d->GetMinOutBufLen(), consumed, produced);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(consumed, p.data.size());
        auto* bytes = reinterpret_cast<uint8_t*>(out.data());
        all.insert(all.end(), bytes, bytes + produced);
    }
    return all;
}

TEST_F(AudioCodecTest, GivenEveryAudioType_WhenFactoriesAsked_ThenTheTableDecides) {
    const int withCodec[] = {0, 1, 3, 4, 5, 6, 7, 8, 100, 101, 102, 103, 104, 501};
    for (int type : withCodec) {
        CAudioDecoderBase* d = MediaCodec_AudioDecoder(type);
        CAudioEncoderBase* e = MediaCodec_AudioEncoder(type);
        EXPECT_NE(d, nullptr) << type;
        EXPECT_NE(e, nullptr) << type;
        if (d)
            d->Delete();
        if (e)
            e->Delete();
    }
    for (int type : {2, 9, 20, 99, 500, 32000, -1}) {
        EXPECT_EQ(MediaCodec_AudioDecoder(type), nullptr) << type;
        EXPECT_EQ(MediaCodec_AudioEncoder(type), nullptr) << type;
    }
    CAudioResamplerBase* r = MediaCodec_AudioResampler();
    ASSERT_NE(r, nullptr);
    r->Delete();
}

TEST_F(AudioCodecTest, GivenEveryDecoderType_WhenCreated_ThenItOpensAndReportsAnInterleavedFormat) {
    struct Case {
        int type, channels, rate;
        uint32_t format;
    };
    // AMR comes from FFmpeg's own decoders where opencore is not built in.
    const Case cases[] = {
        {0, 1, 8000, SAMPLE_FMT_FLT},    {1, 1, 16000, SAMPLE_FMT_FLT},   {3, 2, 44100, SAMPLE_FMT_FLT},
        {4, 2, 44100, SAMPLE_FMT_S16},   {5, 1, 16000, SAMPLE_FMT_S16},   {6, 1, 8000, SAMPLE_FMT_S16},
        {7, 1, 8000, SAMPLE_FMT_S16},    {8, 1, 8000, SAMPLE_FMT_S16},    {100, 1, 8000, SAMPLE_FMT_S16},
        {101, 1, 8000, SAMPLE_FMT_S16},  {102, 2, 8000, SAMPLE_FMT_S16},  {103, 2, 48000, SAMPLE_FMT_S16},
        {104, 1, 8000, SAMPLE_FMT_S16},  {501, 1, 8000, SAMPLE_FMT_S16},
    };
    for (const Case& c : cases) {
        DecoderPtr d(MediaCodec_AudioDecoder(c.type));
        int format = -1;
        ASSERT_TRUE(d->CreateDecoder(c.channels, c.rate, format, nullptr, 0)) << c.type;
        EXPECT_EQ(uint32_t(format), c.format) << c.type;
        // A second create keeps the open decoder.
        EXPECT_FALSE(d->CreateDecoder(c.channels, c.rate, format, nullptr, 0)) << c.type;
    }
    for (int type : {2, 9, 99}) {
        CAudioDecoder d(type, "aac");
        int format = 0;
        EXPECT_FALSE(d.CreateDecoder(1, 8000, format, nullptr, 0));
    }
}

TEST_F(AudioCodecTest, GivenRatesAndChannels_ThenTheBuiltAacConfigMatches) {
    struct Case {
        int rate, channels;
        uint8_t b0, b1;
    };
    const Case cases[] = {{44100, 2, 0x12, 0x10}, {8000, 1, 0x15, 0x88}, {44000, 1, 0x10, 0x08}, {44000, 2, 0x10, 0x10}};
    for (const Case& c : cases) {
        uint8_t cfg[2];
        CAudioDecoder::BuildAacConfig(c.rate, c.channels, cfg);
        EXPECT_EQ(cfg[0], c.b0) << c.rate;
        EXPECT_EQ(cfg[1], c.b1) << c.rate;
    }
}

TEST_F(AudioCodecTest, GivenRealStreams_WhenDecoded_ThenSamplesEqualFfmpegs) {
    struct Case {
        const char* name;
        std::vector<std::string> encode;
        int type, channels, rate;
        const char* raw;
        std::vector<std::string> input;
    };
    const Case cases[] = {
        {"dec_aac.aac", {"-ar", "44100", "-c:a", "aac", "-b:a", "128k"}, 3, 2, 44100, "f32le", {}},
        {"dec_mp3.mp3", {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}, 4, 2, 44100,
         "s16le", {"-c:a", "mp3"}},
        {"dec_pcmu.wav", {"-ar", "8000", "-c:a", "pcm_mulaw"}, 100, 1, 8000, "s16le", {}},
        {"dec_pcma.wav", {"-ar", "8000", "-c:a", "pcm_alaw"}, 101, 1, 8000, "s16le", {}},
        {"dec_g726_16.wav", {"-ar", "8000", "-c:a", "g726", "-b:a", "16k"}, 5, 1, 8000, "s16le", {}},
        {"dec_g726_24.wav", {"-ar", "8000", "-c:a", "g726", "-b:a", "24k"}, 6, 1, 8000, "s16le", {}},
        {"dec_g726_32.wav", {"-ar", "8000", "-c:a", "g726", "-b:a", "32k"}, 7, 1, 8000, "s16le", {}},
        {"dec_g726_40.wav", {"-ar", "8000", "-c:a", "g726", "-b:a", "40k"}, 8, 1, 8000, "s16le", {}},
        {"dec_s16le.wav", {"-ar", "16000", "-c:a", "pcm_s16le"}, 103, 2, 16000, "s16le", {}},
        {"dec_s16be.aiff", {"-ar", "16000", "-c:a", "pcm_s16be"}, 501, 1, 16000, "s16le", {}},
        {"dec_u16le.nut", {"-ar", "8000", "-c:a", "pcm_u16le"}, 102, 1, 8000, "s16le", {}},
        {"dec_ima.wav", {"-ar", "8000", "-c:a", "adpcm_ima_wav"}, 104, 1, 8000, "s16le", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = avtest::MakeSine(c.name, c.rate, c.channels, 1.0, c.encode);
        DecoderPtr d(MediaCodec_AudioDecoder(c.type));
        int format = 0;
        ASSERT_TRUE(d->CreateDecoder(c.channels, c.rate, format, nullptr, 0));
        std::vector<avtest::Packet> packets = avtest::Demux(path);
        if (c.type == 104) {
            // A WAV packet holds several IMA blocks (1024 bytes as ffmpeg
            // writes them); callers hand the decoder one block at a time.
            std::vector<avtest::Packet> blocks;
            for (const auto& p : packets)
                for (size_t pos = 0; pos < p.data.size(); pos += 1024)
                    blocks.push_back(avtest::Packet{p.stream, 0, 0, true,
                                                    std::vector<uint8_t>(p.data.begin() + pos,
                                                                         p.data.begin() + std::min(p.data.size(), pos + 1024))});
            packets = blocks;
        }
        std::vector<uint8_t> ours = DecodeAll(d.get(), packets);
        std::vector<uint8_t> theirs = avtest::DecodeRaw(path, c.raw, c.input);
        ASSERT_FALSE(theirs.empty());
        // IMA ADPCM's last block is padded; the container, not the codec,
        // knows how many of its samples count.
        size_t slack = c.type == 104 ? 1024 : 0;
        ASSERT_GE(ours.size(), theirs.size());
        EXPECT_LE(ours.size() - theirs.size(), slack);
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin()));
    }
}

TEST_F(AudioCodecTest, GivenAmrFrames_WhenDecoded_ThenEachGivesOneFrameOfSamples) {
    // No AMR encoder is at hand: a 12.2 kbit/s narrow-band frame (mode 7)
    // and a 23.85 kbit/s wide-band frame (mode 8), payload all zero bits.
    struct Case {
        int type, rate;
        uint8_t header;
        size_t payload;
        uint32_t samples;
    };
    const Case cases[] = {{0, 8000, 0x3C, 31, 160}, {1, 16000, 0x44, 60, 320}};
    for (const Case& c : cases) {
        DecoderPtr d(MediaCodec_AudioDecoder(c.type));
        int format = 0;
        ASSERT_TRUE(d->CreateDecoder(1, c.rate, format, nullptr, 0)) << c.type;
        std::vector<uint8_t> frame(1 + c.payload, 0);
        frame[0] = c.header;
        std::vector<int16_t> out(d->GetMinOutBufLen() / 2);
        uint32_t consumed = 0, produced = 0;
        ASSERT_EQ(d->Decode(frame.data(), uint32_t(frame.size()), out.data(), d->GetMinOutBufLen(), consumed, produced), 0)
            << c.type;
        EXPECT_EQ(consumed, frame.size());
        EXPECT_EQ(produced, c.samples * 4) << c.type;  // float samples
    }
}

// Raw AAC of an MP4 and the AudioSpecificConfig the container carries.
struct RawAac {
    std::vector<avtest::Packet> packets;
    std::vector<uint8_t> config;
};

RawAac ReadRawAac(const std::string& path) {
    RawAac r;
    AVFormatContext* ctx = nullptr;
    EXPECT_EQ(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
    EXPECT_GE(avformat_find_stream_info(ctx, nullptr), 0);
    const AVCodecParameters* p = ctx->streams[0]->codecpar;
    r.config.assign(p->extradata, p->extradata + p->extradata_size);
    avformat_close_input(&ctx);
    r.packets = avtest::Demux(path);
    return r;
}

TEST_F(AudioCodecTest, GivenTheSourcesAacConfig_WhenTheRateArgumentDisagrees_ThenTheConfigDecides) {
    std::string path = avtest::MakeSine("dec_aac_22k.m4a", 22050, 2, 1.0, {"-ar", "22050", "-c:a", "aac"});
    RawAac aac = ReadRawAac(path);
    ASSERT_GE(aac.config.size(), 2u);
    std::vector<uint8_t> theirs = avtest::DecodeRaw(path, "f32le", {"-ignore_editlist", "1"});

    // An owner that only knows a wrong clock rate (44100) but passes the
    // stream's configuration gets exactly ffmpeg's samples.
    DecoderPtr d(MediaCodec_AudioDecoder(3));
    int format = 0;
    ASSERT_TRUE(d->CreateDecoder(2, 44100, format, aac.config.data(), uint32_t(aac.config.size())));
    std::vector<uint8_t> ours = DecodeAll(d.get(), aac.packets);
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);

    // A configuration built from the wrong rate decodes something else.
    DecoderPtr built(MediaCodec_AudioDecoder(3));
    ASSERT_TRUE(built->CreateDecoder(2, 44100, format, nullptr, 0));
    std::vector<int16_t> out(built->GetMinOutBufLen() / 2);
    std::vector<uint8_t> wrong;
    for (const auto& p : aac.packets) {
        uint32_t consumed = 0, produced = 0;
        built->Decode(p.data.data(), uint32_t(p.data.size()), out.data(), built->GetMinOutBufLen(), consumed, produced);
        wrong.insert(wrong.end(), reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(out.data()) + produced);
    }
    EXPECT_FALSE(wrong == theirs);
}

TEST_F(AudioCodecTest, GivenBadCalls_ThenResultCodesAndNothingBreaks) {
    DecoderPtr d(MediaCodec_AudioDecoder(3));
    std::vector<int16_t> out(192000);
    uint32_t consumed = 7, produced = 7;
    uint8_t junk[300];
    for (size_t i = 0; i < sizeof(junk); ++i)
        junk[i] = uint8_t(i * 37 + 11);
    // Null or empty input is refused before the created flag is looked at.
    EXPECT_EQ(d->Decode(nullptr, 10, out.data(), 384000, consumed, produced), 2);
    EXPECT_EQ(d->Decode(junk, 0, out.data(), 384000, consumed, produced), 2);
    EXPECT_EQ(d->Decode(junk, sizeof(junk), out.data(), 384000, consumed, produced), 2);
    int format = 0;
    ASSERT_TRUE(d->CreateDecoder(2, 44100, format, nullptr, 0));
    EXPECT_EQ(d->Decode(junk, sizeof(junk), out.data(), 384000, consumed, produced), 2);
    EXPECT_EQ(produced, 0u);

    // Truncated frames of a real stream, and a buffer too small for a frame.
    auto packets = avtest::Demux(avtest::MakeSine("dec_aac.aac", 44100, 2, 1.0, {"-ar", "44100", "-c:a", "aac", "-b:a", "128k"}));
    ASSERT_GT(packets.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        const auto& p = packets[i];
        d->Decode(p.data.data(), uint32_t(p.data.size() / 2), out.data(), 384000, consumed, produced);
    }
    EXPECT_EQ(d->Decode(packets[20].data.data(), uint32_t(packets[20].data.size()), out.data(), 100, consumed, produced), 2);

    // A stream with more channels than the decoder was opened for.
    DecoderPtr mono(MediaCodec_AudioDecoder(3));
    ASSERT_TRUE(mono->CreateDecoder(1, 44100, format, nullptr, 0));
    int results = 0;
    for (const auto& p : packets)
        results += mono->Decode(p.data.data(), uint32_t(p.data.size()), out.data(), 384000, consumed, produced);
    EXPECT_EQ(results, 2 * int(packets.size()));
}

std::vector<uint8_t> RawSine(int rate, int channels, const char* fmt, double seconds) {
    std::string path = avtest::MakeSine(std::string("raw_") + std::to_string(rate) + "_" + std::to_string(channels) +
                                            "_" + fmt + ".wav",
                                        rate, channels, seconds, {"-ar", std::to_string(rate)});
    return avtest::DecodeRaw(path, fmt);
}

// Feeds the whole input, a frame per call; returns the packets.
std::vector<std::vector<uint8_t>> EncodeAll(CAudioEncoderBase* e, const std::vector<uint8_t>& in) {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> out(e->GetMinOutputBufLen());
    size_t pos = 0;
    for (;;) {
        uint32_t consumed = 0, produced = 0, pending = 0;
        int r = e->Encode(in.data() + pos, uint32_t(in.size() - pos), out.data(), uint32_t(out.size()), consumed,
                          produced, pending);
        EXPECT_EQ(r, 1);
        if (produced)
            packets.emplace_back(out.begin(), out.begin() + produced);
        if (consumed == 0)
            break;
        pos += consumed;
    }
    return packets;
}

TEST_F(AudioCodecTest, GivenStereoInterleavedSamples_WhenAacEncoded_ThenTheyDecodeBackToTheSameSound) {
    std::vector<uint8_t> in = RawSine(44100, 2, "f32le", 1.0);
    EncoderPtr e(MediaCodec_AudioEncoder(3));
    EXPECT_EQ(e->GetSupportInputFormats(), SAMPLE_FMT_FLT);
    AUDIO_FORMAT f{44100, 2, SAMPLE_FMT_FLT};
    ASSERT_TRUE(e->CreateEncoder(&f, 128000));
    auto packets = EncodeAll(e.get(), in);
    ASSERT_GT(packets.size(), 30u);

    DecoderPtr d(MediaCodec_AudioDecoder(3));
    int format = 0;
    ASSERT_TRUE(d->CreateDecoder(2, 44100, format, nullptr, 0));
    std::vector<avtest::Packet> asPackets;
    for (auto& p : packets)
        asPackets.push_back(avtest::Packet{0, 0, 0, true, p});
    std::vector<uint8_t> back = DecodeAll(d.get(), asPackets);
    EXPECT_NEAR(double(back.size()), double(in.size()), 4 * 8192.0);
    EXPECT_NEAR(avtest::Rms(back, true), avtest::Rms(in, true), 0.1 * avtest::Rms(in, true));

    // One frame a call: 10000 bytes give 8192; 4000 bytes are too few.
    EncoderPtr e2(MediaCodec_AudioEncoder(3));
    ASSERT_TRUE(e2->CreateEncoder(&f, 0));
    std::vector<uint8_t> out(16384);
    uint32_t consumed = 0, produced = 0, pending = 0;
    EXPECT_EQ(e2->Encode(in.data(), 10000, out.data(), 16384, consumed, produced, pending), 1);
    EXPECT_EQ(consumed, 8192u);
    EXPECT_EQ(e2->Encode(in.data(), 4000, out.data(), 16384, consumed, produced, pending), 1);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(pending, 1024u);
}

TEST_F(AudioCodecTest, GivenStereoSamples_WhenMp3Encoded_ThenFfprobeSeesStereoMp3OfTheRightLength) {
    for (uint32_t fmtId : {SAMPLE_FMT_S16, SAMPLE_FMT_S32}) {
        std::vector<uint8_t> in = RawSine(44100, 2, fmtId == SAMPLE_FMT_S16 ? "s16le" : "s32le", 2.0);
        EncoderPtr e(MediaCodec_AudioEncoder(4));
        AUDIO_FORMAT f{44100, 2, fmtId};
        ASSERT_TRUE(e->CreateEncoder(&f, 128000)) << fmtId;
        std::string mp3;
        for (auto& p : EncodeAll(e.get(), in))
            mp3.append(p.begin(), p.end());
        std::string path = mctest::WorkDir() + "/enc_" + std::to_string(fmtId) + ".mp3";
        kvtest::WriteFile(path, mp3);
        EXPECT_EQ(avtest::ProbeStreams(path), std::vector<std::string>{"audio:mp3"});
        EXPECT_NEAR(avtest::ProbeDuration(path), 2.0, 0.1);
        std::vector<uint8_t> back = avtest::DecodeRaw(path, "s16le");
        std::vector<uint8_t> ref = RawSine(44100, 2, "s16le", 2.0);
        EXPECT_NEAR(avtest::Rms(back, false), avtest::Rms(ref, false), 0.1 * avtest::Rms(ref, false));
    }
    EncoderPtr e(MediaCodec_AudioEncoder(4));
    AUDIO_FORMAT flt{44100, 2, SAMPLE_FMT_FLT};
    EXPECT_FALSE(e->CreateEncoder(&flt, 0));
}

TEST_F(AudioCodecTest, GivenPcmInput_WhenEncoded_ThenWholeFramesPassUnchanged) {
    std::vector<uint8_t> in = RawSine(8000, 2, "s16le", 1.0);
    EncoderPtr e(MediaCodec_AudioEncoder(103));
    std::vector<uint8_t> out(16384);
    uint32_t consumed = 0, produced = 0, pending = 0;
    EXPECT_EQ(e->Encode(in.data(), 4002, out.data(), 16384, consumed, produced, pending), 0);  // not created
    AUDIO_FORMAT f{8000, 2, SAMPLE_FMT_S16};
    ASSERT_TRUE(e->CreateEncoder(&f, 0));
    EXPECT_FALSE(e->CreateEncoder(&f, 0));
    EXPECT_EQ(e->Encode(in.data(), 4002, out.data(), 16384, consumed, produced, pending), 1);
    EXPECT_EQ(consumed, 4000u);
    ASSERT_EQ(produced, 4000u);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), 4000), 0);

    // Codecs without an accepted input format never open.
    for (int type : {0, 5, 102, 104, 501}) {
        EncoderPtr x(MediaCodec_AudioEncoder(type));
        AUDIO_FORMAT s16{8000, 1, SAMPLE_FMT_S16};
        EXPECT_FALSE(x->CreateEncoder(&s16, 0)) << type;
        EXPECT_FALSE(x->IsCreated());
    }
}

TEST_F(AudioCodecTest, GivenG711_WhenEncoded_ThenFfmpegDecodesTheSameSoundOfTheSameLength) {
    const std::vector<uint8_t> in = RawSine(8000, 1, "s16le", 1.0);
    struct Case {
        int type;
        const char* format;  // ffmpeg's raw format of the coded bytes
    };
    for (const Case& c : {Case{100, "mulaw"}, Case{101, "alaw"}}) {
        SCOPED_TRACE(c.format);
        EncoderPtr e(MediaCodec_AudioEncoder(c.type));
        EXPECT_EQ(e->GetDefaultInputFormat(), SAMPLE_FMT_S16);
        AUDIO_FORMAT flt{8000, 1, SAMPLE_FMT_FLT};
        EXPECT_FALSE(e->CreateEncoder(&flt, 0));
        AUDIO_FORMAT f{8000, 1, SAMPLE_FMT_S16};
        ASSERT_TRUE(e->CreateEncoder(&f, 0));
        // A call codes all whole samples it is given: one byte each.
        std::vector<uint8_t> out(16384);
        uint32_t consumed = 0, produced = 0, pending = 0;
        ASSERT_EQ(e->Encode(in.data(), 1601, out.data(), 16384, consumed, produced, pending), 1);
        EXPECT_EQ(consumed, 1600u);
        EXPECT_EQ(produced, 800u);
        EXPECT_EQ(pending, 0u);
        std::string coded(out.begin(), out.begin() + produced);
        ASSERT_EQ(e->Encode(in.data() + 1600, uint32_t(in.size() - 1600), out.data(), 16384, consumed, produced,
                            pending),
                  1);
        EXPECT_EQ(consumed, in.size() - 1600);
        coded.append(out.begin(), out.begin() + produced);
        ASSERT_EQ(coded.size(), in.size() / 2);
        const std::string path = mctest::WorkDir() + "/enc." + c.format;
        kvtest::WriteFile(path, coded);
        std::vector<uint8_t> back = avtest::DecodeRaw(path, "s16le", {"-f", c.format, "-ar", "8000", "-ac", "1"});
        ASSERT_EQ(back.size(), in.size());
        EXPECT_NEAR(avtest::Rms(back, false), avtest::Rms(in, false), 0.02 * avtest::Rms(in, false));
        // Sample by sample within the coding step of a loud 440 Hz tone.
        const auto* a = reinterpret_cast<const int16_t*>(in.data());
        const auto* b = reinterpret_cast<const int16_t*>(back.data());
        int worst = 0;
        for (size_t i = 0; i < in.size() / 2; ++i)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        EXPECT_LT(worst, 1100);
    }
}

TEST_F(AudioCodecTest, GivenTheSupportedEncoderList_ThenEveryTypeOnItCanBeCreated) {
    const std::set<int> listed = MediaCodec_GetSupportedAudioEncoders();
    for (int type : {3, 4, 100, 101, 103})
        EXPECT_TRUE(listed.count(type)) << type;
    for (int type : listed) {
        EncoderPtr e(MediaCodec_AudioEncoder(type));
        ASSERT_TRUE(e) << type;
        AUDIO_FORMAT f{8000, 1, e->GetDefaultInputFormat()};
        EXPECT_TRUE(e->CreateEncoder(&f, 0)) << type;
    }
}

TEST_F(AudioCodecTest, GivenFormatPairs_WhenResamplerCreated_ThenBufferSizesAndRefusalsMatch) {
    ResamplerPtr r(MediaCodec_AudioResampler());
    AUDIO_FORMAT mono8k{8000, 1, SAMPLE_FMT_S16}, stereo48k{48000, 2, SAMPLE_FMT_FLT};
    uint32_t outLen = 0;
    ASSERT_TRUE(r->Create(&mono8k, &stereo48k, 3200, outLen));
    EXPECT_EQ(outLen, 250000u);
    ResamplerPtr r2(MediaCodec_AudioResampler());
    ASSERT_TRUE(r2->Create(&stereo48k, &mono8k, 8192, outLen));
    EXPECT_EQ(outLen, 37068u);

    struct Bad {
        AUDIO_FORMAT in, out;
        uint32_t inLen;
    };
    const Bad bad[] = {
        {{8000, 3, 2}, {8000, 1, 2}, 100},  {{8000, 1, 2}, {8000, 3, 2}, 100}, {{8000, 1, 2}, {8000, 1, 2}, 0},
        {{8000, 1, 3}, {8000, 1, 2}, 100},  {{8000, 1, 2}, {8000, 1, 0}, 100},
        {{8000, 2, SAMPLE_FMT_FLTP}, {8000, 2, 2}, 100},  // a planar pair does not fit one block
    };
    for (const Bad& b : bad) {
        ResamplerPtr x(MediaCodec_AudioResampler());
        EXPECT_FALSE(x->Create(&b.in, &b.out, b.inLen, outLen));
    }
    ResamplerPtr x(MediaCodec_AudioResampler());
    EXPECT_FALSE(x->Create(nullptr, &mono8k, 100, outLen));
    EXPECT_FALSE(x->Create(&mono8k, nullptr, 100, outLen));
    uint8_t buf[16];
    EXPECT_FALSE(x->Resample(buf, 16, buf, outLen));
}

TEST_F(AudioCodecTest, GivenNarrowbandMono_WhenResampledToWidebandStereo_ThenTheSoundKeepsItsLengthAndLevel) {
    std::vector<uint8_t> in = RawSine(8000, 1, "s16le", 1.0);
    ResamplerPtr r(MediaCodec_AudioResampler());
    AUDIO_FORMAT a{8000, 1, SAMPLE_FMT_S16}, b{48000, 2, SAMPLE_FMT_FLT};
    uint32_t outLen = 0;
    ASSERT_TRUE(r->Create(&a, &b, 3200, outLen));
    EXPECT_EQ(r->GetInputFormat().sampleRate, 8000u);
    EXPECT_EQ(r->GetOutputFormat().channels, 2u);
    std::vector<uint8_t> out(outLen), all;
    for (size_t pos = 0; pos < in.size(); pos += 3200) {
        uint32_t n = outLen;
        ASSERT_TRUE(r->Resample(in.data() + pos, uint32_t(std::min<size_t>(3200, in.size() - pos)), out.data(), n));
        all.insert(all.end(), out.begin(), out.begin() + n);
    }
    uint32_t n = 0;
    ASSERT_TRUE(r->Resample(nullptr, 0, out.data(), n));  // what the filter held back
    all.insert(all.end(), out.begin(), out.begin() + n);
    EXPECT_NEAR(double(all.size()) / 8, 48000.0, 100.0);
    for (size_t i = 0; i + 8 <= all.size(); i += 8)
        ASSERT_EQ(std::memcmp(&all[i], &all[i + 4], 4), 0) << "channels differ at " << i;
    // Mono spreads onto both channels at -3 dB.
    double expected = avtest::Rms(in, false) / std::sqrt(2.0);
    EXPECT_NEAR(avtest::Rms(all, true), expected, 0.05 * expected);

    // A 5-byte input of 4-byte samples converts one sample.
    ResamplerPtr s(MediaCodec_AudioResampler());
    AUDIO_FORMAT st{8000, 2, SAMPLE_FMT_S16}, mo{8000, 1, SAMPLE_FMT_S16};
    ASSERT_TRUE(s->Create(&st, &mo, 5, outLen));
    uint8_t five[5] = {0, 16, 0, 16, 99};
    std::vector<uint8_t> o(outLen);
    uint32_t got = 0;
    ASSERT_TRUE(s->Resample(five, 5, o.data(), got));
    EXPECT_EQ(got, 2u);
}

}  // namespace
