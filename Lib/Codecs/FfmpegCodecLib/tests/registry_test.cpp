// The exported factories, the id tables and the FFmpeg registry.
#include <gtest/gtest.h>

#include <cstring>

#include "ffmpeg/ffmpeg_lib.h"
#include "mediacodec/media_codec.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Released {
    void operator()(CVideoEncoderBase* e) const { if (e) e->Delete(); }
    void operator()(CVideoDecoderBase* d) const { if (d) d->Delete(); }
};

class RegistryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MediaCodec_Create(nullptr), 1); }
};

TEST_F(RegistryTest, GivenEveryVideoType_WhenFactoriesAsked_ThenTheTableDecides) {
    struct Case {
        int type;
        bool encoder;
        bool decoder;
    };
    const Case cases[] = {
        {0, true, false},  {1, false, false}, {2, false, false}, {3, true, false},   {4, true, true},
        {5, true, false},  {6, true, true},   {7, true, true},   {8, true, true},    {9, true, true},
        {32000, false, false}, {-1, false, false}, {12345, false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CVideoEncoderBase, Released> enc(MediaCodec_VideoEncoder(c.type, ""));
        std::unique_ptr<CVideoDecoderBase, Released> dec(MediaCodec_VideoDecoder(c.type, ""));
        EXPECT_EQ(enc != nullptr, c.encoder) << "encoder type " << c.type;
        EXPECT_EQ(dec != nullptr, c.decoder) << "decoder type " << c.type;
    }
}

TEST_F(RegistryTest, GivenEachDecoderType_WhenCreatedForEveryColourSpace_ThenOnlyItsOwnWorks) {
    // FFmpeg decoders deliver I420 only; the JPEG decoder serves I420, YV12,
    // YUY2 and BGR24 and advertises BGR24.
    const uint32_t spaces[] = {1, 2, 4, 8, 16, 32, 64, 3, 128};
    for (int type : {4, 6, 7, 8, 9}) {
        for (uint32_t csp : spaces) {
            std::unique_ptr<CVideoDecoderBase, Released> dec(MediaCodec_VideoDecoder(type, ""));
            ASSERT_TRUE(dec);
            bool jpeg = type == 6 || type == 7;
            bool expected = jpeg ? (csp == 1 || csp == 2 || csp == 4 || csp == 8) : csp == 2;
            EXPECT_EQ(dec->CreateDecoder(csp, 320, 240, nullptr), expected) << "type " << type << " csp " << csp;
            EXPECT_EQ(dec->GetColorspaces(), jpeg ? 8u : 2u);
            dec->DestroyDecoder();
        }
    }
}

TEST_F(RegistryTest, GivenEachEncoderType_WhenCreatedForEveryColourSpace_ThenOnlyAcceptedOnesWork) {
    const uint32_t spaces[] = {1, 2, 4, 8, 16, 32, 64};
    for (int type : {0, 3, 4, 5, 6, 7, 8, 9}) {
        for (uint32_t csp : spaces) {
            std::unique_ptr<CVideoEncoderBase, Released> enc(MediaCodec_VideoEncoder(type, ""));
            ASSERT_TRUE(enc);
            // H.263 only takes its standard sizes.
            bool expected = type == 8 ? (csp == 1 || csp == 2 || csp == 4 || csp == 8) : csp == 2;
            EXPECT_EQ(enc->CreateEncoder(csp, 352, 288, 25, 512 * 1024, 0, 0, 25), expected)
                << "type " << type << " csp " << csp;
            EXPECT_EQ(enc->IsCreated(), expected);
            EXPECT_EQ(enc->GetCurrentColorspace(), type == 8 || csp == 2 ? csp : 0u);
            EXPECT_EQ(enc->GetCurrentEncodeMode(), expected || type == 8 ? 1u : 0u);
            enc->DestroyEncoder();
        }
    }
}

TEST_F(RegistryTest, GivenSupportedEncoderLists_ThenH264IsAlwaysThereAndJpegCountsAsMjpeg) {
    std::set<int> video = MediaCodec_GetSupportedVideoEncoders();
    EXPECT_TRUE(video.count(8));
    EXPECT_FALSE(video.count(6));
    EXPECT_TRUE(video.count(7));
    EXPECT_TRUE(video.count(4));
    // Audio: only what an encoder can be made for (G.726 cannot).
    std::set<int> audio = MediaCodec_GetSupportedAudioEncoders();
    for (int t : {5, 6, 7, 8})
        EXPECT_FALSE(audio.count(t)) << t;
    EXPECT_TRUE(audio.count(103));
    EXPECT_TRUE(MediaCodec_GetSupportedVideoHwAccel().empty());
    EXPECT_EQ(HwAccelVideoEncoder_H264(""), nullptr);
    EXPECT_EQ(HwAccelVideoDecoder_H264(""), nullptr);
}

TEST_F(RegistryTest, GivenNameTables_ThenTypesOneAndTwoBehaveAsListed) {
    EXPECT_EQ(GetFFmpegVideoEncoderName(2), nullptr);
    EXPECT_EQ(GetFFmpegVideoDecoderName(2), nullptr);
    EXPECT_STREQ(GetFFmpegVideoEncoderName(1), "libxvid");
    EXPECT_STREQ(GetFFmpegVideoDecoderName(1), "mpeg4");
    EXPECT_EQ(NewFFmpegVideoEncoder(1, 2, "", 0), nullptr);
    EXPECT_EQ(NewFFmpegVideoDecoder(1, 2, "", 0), nullptr);
    EXPECT_STREQ(GetFFmpegAudioEncoderName(4), "libmp3lame");
    EXPECT_STREQ(GetFFmpegAudioDecoderName(4), "mp3");
    EXPECT_EQ(GetFFmpegAudioEncoderName(20), nullptr);
    EXPECT_EQ(GetAudioTypeFromFFmpegId(AV_CODEC_ID_ADPCM_G726), -1);
    EXPECT_EQ(GetAudioTypeFromFFmpegId(AV_CODEC_ID_PCM_ALAW), 101);
    EXPECT_EQ(GetVideoTypeFromFFmpegId(AV_CODEC_ID_HEVC), 9);
    EXPECT_EQ(GetVideoTypeFromFFmpegId(AV_CODEC_ID_VP8), -1);
    EXPECT_STREQ(Codecs::Video::ToString(32000), "raw");
    EXPECT_STREQ(Codecs::Video::ToString(77), "unknown");
    EXPECT_STREQ(Codecs::Audio::ToString(104), "adpcm_ima_wav");
    EXPECT_EQ(GetSampleFormatId(AV_SAMPLE_FMT_S16), 2u);
    EXPECT_EQ(GetSampleFormatId(AV_SAMPLE_FMT_DBLP), 512u);
    EXPECT_EQ(GetSampleFormatId(10), 0u);
}

TEST_F(RegistryTest, GivenPixelFormatTables_ThenCodecFormMapsI420ForMjpegAndRefusesYv12) {
    EXPECT_EQ(GetFFmpegPixelFormat(AV_CODEC_ID_MJPEG, 2), AV_PIX_FMT_YUVJ420P);
    EXPECT_EQ(GetFFmpegPixelFormat(AV_CODEC_ID_H264, 2), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(GetFFmpegPixelFormat(AV_CODEC_ID_H264, 1), AV_PIX_FMT_NONE);
    EXPECT_EQ(GetFFmpegPixelFormat(AV_CODEC_ID_H264, 4), AV_PIX_FMT_NONE);
    EXPECT_EQ(GetFFmpegPixelFormat(1), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(GetFFmpegPixelFormat(3), AV_PIX_FMT_NONE);
    EXPECT_EQ(GetFFmpegPixelFormat(128), AV_PIX_FMT_NONE);
    EXPECT_EQ(GetInternalPixelFormat(AV_PIX_FMT_YUV420P), 2u);
    EXPECT_EQ(GetInternalPixelFormat(AV_PIX_FMT_YUVJ420P), 0u);
    EXPECT_EQ(GetCspForHwFFmpegPixelFormat(AV_PIX_FMT_NV12), 0u);
}

TEST_F(RegistryTest, GivenContainerNumbers_ThenEachMapsToAFormatOfThisBuild) {
    EXPECT_EQ(GetMuxerFormatName(0), nullptr);
    EXPECT_EQ(GetMuxerFormatName(8), nullptr);
    EXPECT_STREQ(GetMuxerFormatName(7), "MPEG-2 transport stream format");
    const char* shortNames[] = {"flv", "mp4", "webm", "3gp", "3g2", "avi", "mpegts"};
    for (int n = 1; n <= 7; ++n) {
        const AVOutputFormat* f = GetMainFfmpegCodecLib().FindOutFormat(GetMuxerFormatName(n));
        ASSERT_NE(f, nullptr) << n;
        EXPECT_STREQ(f->name, shortNames[n - 1]);
    }
    EXPECT_STREQ(GetMainFfmpegCodecLib().FindInFormat(GetDemuxerMemFormatName(1))->name, "wav");
    EXPECT_STREQ(GetMainFfmpegCodecLib().FindInFormat(GetDemuxerMemFormatName(2))->name, "asf");
    EXPECT_STREQ(GetDemuxerMemFormatName(3), "unknown");
    EXPECT_EQ(GetMainFfmpegCodecLib().FindInFormat("unknown"), nullptr);
    EXPECT_EQ(GetMainFfmpegCodecLib().FindCodec(AV_CODEC_ID_H264, "mpeg4", 0), nullptr);
    EXPECT_NE(GetMainFfmpegCodecLib().FindCodec(AV_CODEC_ID_H264, "h264", 0), nullptr);
}

TEST_F(RegistryTest, GivenLevelNames_ThenOnlyExactNamesChangeFfmpegsLevel) {
    int before = av_log_get_level();
    MediaCodec_SetFfmpegLogLevel("quiet");
    EXPECT_EQ(av_log_get_level(), AV_LOG_QUIET);
    MediaCodec_SetFfmpegLogLevel("Info");
    EXPECT_EQ(av_log_get_level(), AV_LOG_QUIET);
    MediaCodec_SetFfmpegLogLevel("");
    EXPECT_EQ(av_log_get_level(), AV_LOG_QUIET);
    MediaCodec_SetFfmpegLogLevel("trace");
    EXPECT_EQ(av_log_get_level(), AV_LOG_TRACE);
    av_log_set_level(before);
}

TEST_F(RegistryTest, GivenFfmpegLogLines_WhenTheyHoldUrls_ThenPasswordsAreMasked) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Opening 'rtsp://admin:s3cret@10.0.0.5:554/live' for reading\n",
         "Opening 'rtsp://admin:****@10.0.0.5:554/live' for reading\n"},
        {"http://u:p@h/a and https://x:y:z@h2?q=1", "http://u:****@h/a and https://x:****@h2?q=1"},
        {"rtsp://cam.local/stream", "rtsp://cam.local/stream"},
        {"rtsp://onlyuser@cam/s", "rtsp://onlyuser@cam/s"},
        {"no url here: a@b", "no url here: a@b"},
        {"rtsp://a:b@", "rtsp://a:****@"},
        {"://", "://"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedactUrlPasswords(c.in), c.out) << c.in;
}

TEST_F(RegistryTest, GivenMuxerFactories_WhenParametersMissing_ThenNull) {
    EXPECT_EQ(MediaCodec_MuxerMem(2, nullptr), nullptr);
    EXPECT_EQ(MediaCodec_MuxerFile(2, nullptr, "/tmp/x.mp4"), nullptr);
}

TEST_F(RegistryTest, GivenPacketOwner_WhenReleasedTwice_ThenFreedOnce) {
    FfmpegAvPacket p;
    AVPacket* src = av_packet_alloc();
    ASSERT_EQ(av_new_packet(src, 100), 0);
    src->flags = AV_PKT_FLAG_KEY;
    src->stream_index = 3;
    src->pts = 40;
    src->dts = 20;
    p.SetPacket(src, false);
    av_packet_free(&src);
    DEMUXER_PACKET d{};
    EXPECT_EQ(p.GetDemuxerPacket(&d), 1u);
    EXPECT_EQ(d.size, 100u);
    EXPECT_EQ(d.streamIndex, 3);
    EXPECT_EQ(d.pts, 40);
    EXPECT_EQ(d.dts, 20);
    p.Release();
    EXPECT_FALSE(p.IsValid());
    p.Release();

    // Data the owner allocated itself goes with the packet.
    AVPacket* own = av_packet_alloc();
    own->data = static_cast<uint8_t*>(av_malloc(64));
    own->size = 64;
    p.SetPacket(own, true);
    av_packet_free(&own);
    p.Release();
    EXPECT_FALSE(p.IsValid());
}

TEST_F(RegistryTest, GivenCreateTwice_ThenBothSucceedAndDestroyKeepsTheLibraryUsable) {
    EXPECT_EQ(MediaCodec_Create(nullptr), 1);
    MediaCodec_Destroy();
    std::unique_ptr<CVideoDecoderBase, Released> dec(MediaCodec_VideoDecoder(8, ""));
    ASSERT_TRUE(dec);
    EXPECT_TRUE(dec->CreateDecoder(2, 64, 64, nullptr));
    dec->DestroyDecoder();
}

}  // namespace
