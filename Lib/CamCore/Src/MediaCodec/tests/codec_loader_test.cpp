#include <gtest/gtest.h>

#include <kvtest/log_capture.h>

#include <mediacodec/media_codec.h>

#include "MediaCodec/CodecLoader.h"

namespace {

struct EncoderDeleter {
    void operator()(CVideoEncoderBase* e) const {
        e->DestroyEncoder();
        e->Delete();
    }
};
using EncoderPtr = std::unique_ptr<CVideoEncoderBase, EncoderDeleter>;

struct LoaderTest : ::testing::Test {
    void SetUp() override { MediaCodec_Create(nullptr); }
    CCodecLoader loader;
};

}  // namespace

TEST_F(LoaderTest, GivenVideoRequests_WhenCreated_ThenLimitsAreAppliedInTheCallersRecord) {
    struct Case {
        uint32_t bitrate, fps;
        uint32_t expBitrate, expFps;
        const char* warning;  // null: none
    } cases[] = {
        {10500, 30, 10500, 30, nullptr},
        {10501, 31, 10500, 30, "WARNING too big"},
        {800, 0, 800, kDefaultEncoderFps, "WARNING zero FPS"},
    };
    for (const Case& c : cases) {
        kvtest::LogCapture log({"ccdll"});
        VIDEO_ENCODER_INFO info{8, 0, 25, c.bitrate, c.fps};
        uint32_t csp = CSP_I420;
        EncoderPtr e(loader.NewAndCreateVideoEncoder(&info, 320, 240, csp, ""));
        ASSERT_TRUE(e) << c.bitrate;
        EXPECT_EQ(c.expBitrate, info.bitrateKbps);
        EXPECT_EQ(c.expFps, info.fps);
        EXPECT_EQ(c.warning != nullptr, log.Contains(c.warning ? c.warning : "WARNING")) << c.bitrate;
        if (c.bitrate == 10501) {
            EXPECT_TRUE(log.Has("CCodecLoader::NewAndCreateVideoEncoder:  WARNING too big bitrate = 10501. Will use 10500"));
            EXPECT_TRUE(log.Has("CCodecLoader::NewAndCreateVideoEncoder: WARNING too big FPS = 31. Will use 30"));
        }
    }
}

TEST_F(LoaderTest, GivenBadVideoRequests_WhenCreated_ThenNullAndColourSpaceReportedBack) {
    kvtest::LogCapture log({"ccdll"});
    // A colour space the encoder does not take comes back as its default,
    // also when creation then fails (size 0).
    VIDEO_ENCODER_INFO info{8, 0, 25, 500, 25};
    uint32_t csp = CSP_NV12;
    EXPECT_FALSE(loader.NewAndCreateVideoEncoder(&info, 0, 0, csp, ""));
    EXPECT_EQ(uint32_t(CSP_I420), csp);
    EXPECT_TRUE(log.Contains("CCodecLoader::NewAndCreateVideoEncoder: Create encoder error! CSP = 2, width = 0"));

    for (uint32_t mode : {2u, 8u}) {
        VIDEO_ENCODER_INFO m{8, mode, 25, 500, 25};
        EXPECT_FALSE(loader.NewAndCreateVideoEncoder(&m, 320, 240, csp, ""));
    }
    EXPECT_TRUE(log.Has("CCodecLoader::NewAndCreateVideoEncoder: Check encode mode error!"));
    VIDEO_ENCODER_INFO none{-1, 0, 25, 500, 25};
    EXPECT_FALSE(loader.NewAndCreateVideoEncoder(&none, 320, 240, csp, ""));
    EXPECT_TRUE(log.Has("CCodecLoader::NewAndCreateVideoEncoder: New video encoder error!"));
}

TEST_F(LoaderTest, GivenAudioEncoderRequests_ThenBufferSizesFollowTheFormats) {
    // 16-bit PCM out of the same format: one second in, no resampler.
    cc_stream::AudioOutputEncodedParams pcm;
    pcm.codec = Codecs::Audio::PCMS16LE;
    pcm.format = AUDIO_FORMAT{8000, 1, 0};
    pcm.bitRate = 128000;
    AUDIO_FORMAT in{8000, 1, SAMPLE_FMT_S16};
    uint32_t maxIn = 0, maxResample = 7, maxCompressed = 0;
    CAudioResamplerBase* resampler = reinterpret_cast<CAudioResamplerBase*>(1);
    CAudioEncoderBase* e = loader.NewAndCreateAudioEncoder(&pcm, &in, maxIn, maxResample, maxCompressed, resampler);
    ASSERT_TRUE(e);
    EXPECT_EQ(nullptr, resampler);
    EXPECT_EQ(uint32_t(SAMPLE_FMT_S16), pcm.format.sampleFormat);
    if (e->GetMinInputBufLen() == 0) {
        EXPECT_EQ(16000u, maxIn);
    }
    EXPECT_EQ(0u, maxResample);
    EXPECT_EQ(std::max<uint32_t>(128000u * (maxIn / 16000 + 1) / 8, e->GetMinOutputBufLen()), maxCompressed);
    e->DestroyEncoder();
    e->Delete();

    // Stereo input to a mono encoder: a resampler, and the compressed size
    // from its largest output.
    AUDIO_FORMAT stereo{8000, 2, SAMPLE_FMT_S16};
    pcm.format = AUDIO_FORMAT{8000, 1, 0};
    e = loader.NewAndCreateAudioEncoder(&pcm, &stereo, maxIn, maxResample, maxCompressed, resampler);
    ASSERT_TRUE(e && resampler);
    EXPECT_GT(maxResample, 0u);
    EXPECT_EQ(std::max<uint32_t>(128000u * (maxResample / 16000 + 1) / 8, e->GetMinOutputBufLen()), maxCompressed);
    e->DestroyEncoder();
    e->Delete();
    resampler->Destroy();
    resampler->Delete();

    kvtest::LogCapture log({"ccdll"});
    AUDIO_FORMAT silent{0, 1, SAMPLE_FMT_S16};
    EXPECT_FALSE(loader.NewAndCreateAudioEncoder(&pcm, &silent, maxIn, maxResample, maxCompressed, resampler));
    EXPECT_TRUE(log.Has("CCodecLoader::NewAndCreateAudioEncoder: check audio format!"));
    pcm.codec = 2;
    EXPECT_FALSE(loader.NewAndCreateAudioEncoder(&pcm, &in, maxIn, maxResample, maxCompressed, resampler));
    EXPECT_TRUE(log.Contains("codec = unknown (2)"));
}

TEST_F(LoaderTest, GivenAudioDecoderAndModes_ThenFormatWrittenBackAndModesByCodec) {
    int fmt = 0;
    CAudioDecoderBase* d = loader.NewAndCreateAudioDecoder(Codecs::Audio::PCMA, 1, 8000, fmt, nullptr, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(int(SAMPLE_FMT_S16), fmt);
    d->DestroyDecoder();
    d->Delete();
    EXPECT_FALSE(loader.NewAndCreateAudioDecoder(12345, 1, 8000, fmt, nullptr, 0));

    EXPECT_EQ(1, GetDefaultEncoderMode(0));
    EXPECT_EQ(1, GetDefaultEncoderMode(8));
    EXPECT_EQ(8, GetDefaultEncoderMode(32000));
    for (int c : {9, -1, 100})
        EXPECT_EQ(0, GetDefaultEncoderMode(c));

    AUDIO_FORMAT a{8000, 1, 2}, b{8000, 2, 2};
    EXPECT_FALSE(CCodecLoader::NeedAudioResampler(&a, &a));
    EXPECT_TRUE(CCodecLoader::NeedAudioResampler(&a, &b));
}
