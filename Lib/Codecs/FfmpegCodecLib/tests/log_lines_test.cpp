// Bad requests give a result and a log line naming the operation; FFmpeg's
// own log never shows a URL's password.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "kvtest/log_capture.h"
#include "ipp/ipp_codecs.h"
#include "media_fixture.h"
#include "mediacodec/media_codec.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

class LogLines : public ::testing::Test {
protected:
    void SetUp() override {
        MediaCodec_Create(nullptr);
    }

    bool Logged(const std::string& text) {
        for (const auto& l : log_.TaggedLines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    kvtest::LogCapture log_;
};

TEST_F(LogLines, GivenBadRequests_ThenEachIsLoggedWithItsOperation) {
    struct Case {
        std::function<void()> call;
        const char* line;
    };
    uint8_t byte = 1;
    boost::shared_ptr<CFrameBufferBase> pic;
    const Case cases[] = {
        {[] { MediaCodec_VideoDecoder(3, ""); }, "mediacodec: MediaCodec_VideoDecoder: Can't find video decoder flv"},
        {[] { MediaCodec_VideoDecoder(1, ""); }, "ffmpeg: NewFFmpegVideoDecoder: can't find CodecId 1"},
        {[] { MediaCodec_VideoEncoder(32000, ""); }, "MediaCodec_VideoEncoder: Can't find video encoder raw"},
        {[] { MediaCodec_VideoEncoder(-1, ""); }, "MediaCodec_VideoEncoder: Can't find video encoder none"},
        {[&] {
             CVideoDecoderBase* d = MediaCodec_VideoDecoder(8, "");
             d->Decode(&byte, 1, pic);
             d->CreateDecoder(1, 320, 240, nullptr);
             d->Delete();
         },
         "CVideoDecoder::Decode: You should create first!"},
        {[&] {
             CVideoDecoderBase* d = MediaCodec_VideoDecoder(8, "");
             d->CreateDecoder(2, 320, 240, nullptr);
             d->Decode(&byte, 0, pic);
             d->DestroyDecoder();
             d->Delete();
         },
         "CVideoDecoder::Decode: Zero input len!"},
        {[] {
             CVideoDecoderBase* d = MediaCodec_VideoDecoder(4, "");
             d->CreateDecoder(1, 320, 240, nullptr);
             d->Delete();
         },
         "CVideoDecoder::CreateDecoder: unexpected colorspace: 1 2"},
        {[] { CVideoTransformBase::CheckSize(7, 100); }, "CVideoTransformBase::Create: wrong nRequestWidth = 7"},
        {[] {
             CVideoTransformBase::ZOOM_RECT z{50, 80, 100, 100};
             MediaCodec_VideoTransform(2, 1280, 720, &z, 2, 640, 360);
         },
         "CVideoTransformBase::New: invalid zoom dimensions: { x: 640, y: 576, w: 640, h: 360 }"},
        {[] { Codecs::Ipp::VideoDecoder d(Codecs::Video::H263); d.CreateDecoder(2, 320, 240, nullptr); },
         "mediacodec.ipp: Cannot create decoder:Memory for decoder is not allocated"},
        {[] { Codecs::Ipp::VideoEncoder e(Codecs::Video::MJPEG); }, "Cannot create encoder:Unsupported codec type:7"},
        {[] {
             CVideoEncoderBase* e = MediaCodec_VideoEncoder(8, "");
             e->CreateEncoder(16, 320, 240, 25, 0, 0, 0, 25);
             e->Delete();
         },
         "Cannot create encoder:Unsupported colorspace requested:16"},
        {[] {
             CVideoEncoderBase* e = MediaCodec_VideoEncoder(4, "");
             e->CreateEncoder(2, 320, 240, 25, 0, 0, 2, 25);
             e->Delete();
         },
         "CVideoEncoder::CreateEncoder: Encoder mode error!"},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_TRUE(Logged(c.line)) << c.line;
    }
}

TEST_F(LogLines, GivenSizeChangeRefused_ThenTheLineNamesBothSizes) {
    std::string a = mctest::MakeClip("log_small.h264", "320x240", 3, {"-c:v", "libx264", "-bf", "0", "-f", "h264"});
    std::string b = mctest::MakeClip("log_large.h264", "640x480", 3, {"-c:v", "libx264", "-bf", "0", "-f", "h264"});
    CVideoDecoderBase* d = MediaCodec_VideoDecoder(8, "");
    ASSERT_TRUE(d->CreateDecoder(2, 320, 240, nullptr));
    int changed = 0;
    for (const auto& path : {a, b})
        for (auto& p : mctest::VideoPackets(path)) {
            boost::shared_ptr<CFrameBufferBase> pic;
            changed += d->Decode(p.data.data(), int(p.data.size()), pic) == VIDEO_DECODE_SIZE_CHANGED;
        }
    EXPECT_GT(changed, 0);
    EXPECT_TRUE(Logged("CVideoDecoder::CopyOutFrame: error w:h changed from 320:240 to 640:480"));
    d->DestroyDecoder();
    d->Delete();
}

TEST_F(LogLines, GivenFfmpegLogsAUrl_ThenStandardErrorNeverShowsItsPassword) {
    std::string path = mctest::WorkDir() + "/stderr.txt";
    int saved = dup(2);
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    int level = av_log_get_level();
    av_log_set_level(AV_LOG_INFO);
    av_log(nullptr, AV_LOG_ERROR, "Connection to tcp://user:hunter2@127.0.0.1:554?timeout=0 failed\n");
    // A real open through FFmpeg's own protocol code, refused on loopback.
    AVFormatContext* ctx = nullptr;
    std::string url = "rtsp://admin:hunter2@127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/live";
    EXPECT_LT(avformat_open_input(&ctx, url.c_str(), nullptr, nullptr), 0);
    av_log_set_level(level);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::string text = kvtest::ReadFile(path);
    EXPECT_NE(text.find("tcp://user:****@127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

}  // namespace
