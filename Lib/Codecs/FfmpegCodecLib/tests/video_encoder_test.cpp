// The H.264 encoder (checked with ffprobe) and the FFmpeg video encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ffmpeg/ffmpeg_lib.h"
#include "ffmpeg/video_encoder.h"
#include "ipp/ipp_codecs.h"
#include "media_fixture.h"
#include "mediacodec/media_codec.h"

namespace {

struct EncoderDeleter {
    void operator()(CVideoEncoderBase* e) const {
        e->DestroyEncoder();
        e->Delete();
    }
};
using EncoderPtr = std::unique_ptr<CVideoEncoderBase, EncoderDeleter>;

struct Unit {
    std::vector<uint8_t> bytes;
    int key;
};

std::vector<Unit> EncodeAll(CVideoEncoderBase& e, std::vector<std::vector<uint8_t>> pictures, uint32_t csp,
                            uint32_t w, uint32_t h, const std::vector<size_t>& keyRequests = {}) {
    std::vector<Unit> units;
    std::vector<uint8_t> out(e.GetMaxOutFrameLength(w, h));
    for (size_t i = 0; i < pictures.size(); ++i) {
        mctest::VecFrame pic(std::move(pictures[i]), csp, w, h);
        int key = 0;
        for (size_t k : keyRequests)
            key |= k == i;
        int n = e.Encode(&pic, out.data(), uint32_t(out.size()), &key);
        EXPECT_GE(n, 0) << "picture " << i;
        units.push_back(Unit{std::vector<uint8_t>(out.begin(), out.begin() + std::max(n, 0)), n > 0 ? key : 0});
    }
    return units;
}

std::vector<int> NalTypes(const std::vector<uint8_t>& au, bool* shortStartCode) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            if (i == 0 || au[i - 1] != 0)
                *shortStartCode = true;
            types.push_back(au[i + 3] & 0x1f);
            i += 2;
        }
    return types;
}

EncoderPtr MakeH264(uint32_t csp, uint32_t w, uint32_t h, int keyInterval, uint32_t bitRate = 1000 * 1024) {
    MediaCodec_Create(nullptr);
    EncoderPtr e(MediaCodec_VideoEncoder(8, ""));
    EXPECT_TRUE(e);
    if (e) {
        EXPECT_TRUE(e->CreateEncoder(csp, w, h, 25, bitRate, 0, 0, keyInterval));
    }
    return e;
}

TEST(H264Encoder, GivenPictures_ThenBaselineLevel30AnnexBWithIdrEveryIntervalAndHeadersInFront) {
    auto pictures = mctest::SourcePictures(640, 480, 60, "yuv420p");
    ASSERT_EQ(pictures.size(), 60u);
    EncoderPtr e = MakeH264(CSP_I420, 640, 480, 25);
    EXPECT_EQ(e->GetMaxOutFrameLength(640, 480), 1228800u);
    EXPECT_EQ(e->GetCurrentEncodeMode(), 1u);
    auto units = EncodeAll(*e, pictures, CSP_I420, 640, 480);

    std::string stream;
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        ASSERT_GE(u.bytes.size(), 5u) << "one access unit for every picture, picture " << i;
        bool shortCode = false;
        auto types = NalTypes(u.bytes, &shortCode);
        EXPECT_FALSE(shortCode) << "picture " << i;
        EXPECT_EQ(u.bytes[0], 0);
        EXPECT_EQ(u.bytes[3], 1);
        for (int t : types)
            EXPECT_NE(t, 9) << "no access-unit delimiters";
        bool key = i % 25 == 0;
        EXPECT_EQ(u.key, key ? 1 : 0) << "picture " << i;
        if (key) {
            ASSERT_GE(types.size(), 3u);
            EXPECT_EQ(types[0], 7);
            EXPECT_EQ(types[1], 8);
            EXPECT_EQ(types.back(), 5);
        } else {
            EXPECT_EQ(types.back(), 1);
        }
        stream.append(u.bytes.begin(), u.bytes.end());
    }
    std::string path = mctest::WorkDir() + "/ours.h264";
    kvtest::WriteFile(path, stream);
    std::string info = mctest::Probe(path, "stream=profile,level,has_b_frames,width,height,refs");
    EXPECT_NE(info.find("Baseline"), std::string::npos) << info;
    EXPECT_NE(info.find("level=30"), std::string::npos) << info;
    EXPECT_NE(info.find("has_b_frames=0"), std::string::npos) << info;
    EXPECT_NE(info.find("width=640"), std::string::npos) << info;

    std::string out;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "frame=key_frame,pict_type", "-of", "csv=p=0", path},
                &out);
    std::istringstream lines(out);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        bool key = n % 25 == 0;
        EXPECT_EQ(line.substr(0, 3), key ? "1,I" : "0,P") << "frame " << n;
        ++n;
    }
    EXPECT_EQ(n, 60);
}

// A key picture asked for (a new viewer, a converter that skipped pictures)
// comes at once, as an IDR picture with its headers in front.
TEST(H264Encoder, GivenAKeyPictureAskedFor_ThenItIsAnIdrPictureBetweenTheIntervalsOnes) {
    auto pictures = mctest::SourcePictures(320, 240, 30, "yuv420p");
    EncoderPtr e = MakeH264(CSP_I420, 320, 240, 25);
    auto units = EncodeAll(*e, pictures, CSP_I420, 320, 240, {13});
    std::vector<size_t> keys;
    for (size_t i = 0; i < units.size(); ++i) {
        if (!units[i].key)
            continue;
        keys.push_back(i);
        bool shortCode = false;
        const auto types = NalTypes(units[i].bytes, &shortCode);
        ASSERT_GE(types.size(), 3u) << "picture " << i;
        EXPECT_EQ(7, types.front()) << "picture " << i;
        EXPECT_EQ(5, types.back()) << "picture " << i;
    }
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(0u, keys[0]);
    EXPECT_EQ(13u, keys[1]);
}

TEST(H264Encoder, GivenYv12Yuy2OrBgr24Input_ThenTheSamePictureEncodesAlike) {
    auto i420 = mctest::SourcePictures(320, 240, 3, "yuv420p");
    std::vector<std::vector<uint8_t>> yv12 = i420;
    const size_t y = 320 * 240, c = y / 4;
    for (auto& p : yv12)
        std::swap_ranges(p.begin() + y, p.begin() + y + c, p.begin() + y + c);
    EncoderPtr a = MakeH264(CSP_I420, 320, 240, 25);
    EncoderPtr b = MakeH264(CSP_YV12, 320, 240, 25);
    auto ua = EncodeAll(*a, i420, CSP_I420, 320, 240);
    auto ub = EncodeAll(*b, yv12, CSP_YV12, 320, 240);
    for (size_t i = 0; i < ua.size(); ++i)
        EXPECT_EQ(ua[i].bytes, ub[i].bytes) << "YV12 keeps its plane order, picture " << i;

    for (auto csp : {CSP_YUY2, CSP_BGR24}) {
        auto pictures = mctest::SourcePictures(320, 240, 3, csp == CSP_YUY2 ? "yuyv422" : "bgr24");
        EncoderPtr e = MakeH264(csp, 320, 240, 25);
        auto units = EncodeAll(*e, pictures, csp, 320, 240);
        EXPECT_EQ(units[0].key, 1);
        EXPECT_GT(units[2].bytes.size(), 0u);
    }
}

TEST(H264Encoder, GivenBadSettings_ThenCreateFailsAndNothingCrashes) {
    MediaCodec_Create(nullptr);
    EncoderPtr e(MediaCodec_VideoEncoder(8, ""));
    EXPECT_FALSE(e->ChangeEncoderResolution(320, 240));
    EXPECT_FALSE(e->CreateEncoder(CSP_RGB24, 320, 240, 25, 0, 0, 0, 25));
    EXPECT_EQ(e->GetCurrentColorspace(), uint32_t(CSP_RGB24));
    EXPECT_FALSE(e->CreateEncoder(CSP_I420, 0, 240, 25, 0, 0, 0, 25));
    EXPECT_FALSE(e->CreateEncoder(CSP_I420, 8192, 240, 25, 0, 0, 0, 25));
    mctest::VecFrame pic(std::vector<uint8_t>(16));
    std::vector<uint8_t> out(16);
    int key = 0;
    EXPECT_EQ(e->Encode(&pic, out.data(), 16, &key), 0);

    Codecs::Ipp::VideoEncoder wrongType(Codecs::Video::MJPEG);
    EXPECT_FALSE(wrongType.CreateEncoder(CSP_I420, 320, 240, 25, 0, 0, 0, 25));
}

TEST(H264Encoder, GivenIntervalZero_ThenKeyEvery25AndSizeChangeStartsWithAKeyPicture) {
    auto pictures = mctest::SourcePictures(320, 240, 30, "yuv420p");
    EncoderPtr e = MakeH264(CSP_I420, 320, 240, 0, 0);
    EXPECT_TRUE(e->CreateEncoder(CSP_I420, 640, 480, 25, 0, 0, 0, 0));  // already created: kept as is
    auto units = EncodeAll(*e, pictures, CSP_I420, 320, 240);
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(units[i].key, i % 25 == 0 ? 1 : 0) << i;
    // A too small output is a failure of that picture only.
    mctest::VecFrame pic(pictures[0]);
    std::vector<uint8_t> tiny(8);
    int key = 0;
    EXPECT_EQ(e->Encode(&pic, tiny.data(), 8, &key), 0);

    EXPECT_TRUE(e->ChangeEncoderResolution(320, 240));
    ASSERT_TRUE(e->ChangeEncoderResolution(640, 480));
    auto larger = mctest::SourcePictures(640, 480, 2, "yuv420p");
    auto more = EncodeAll(*e, larger, CSP_I420, 640, 480);
    EXPECT_EQ(more[0].key, 1);
    std::string path = mctest::WorkDir() + "/resized.h264";
    kvtest::WriteFile(path, std::string(more[0].bytes.begin(), more[0].bytes.end()));
    EXPECT_NE(mctest::Probe(path, "stream=width,height").find("width=640"), std::string::npos);
}

TEST(H264Encoder, GivenPicturesThatDifferInTurn_ThenEachDecodesToItsOwnPicture) {
    // Flat pictures, dark and bright in turn: a picture carried over from
    // the one before shows as the wrong brightness.
    const uint32_t w = 320, h = 240;
    for (auto csp : {CSP_I420, CSP_BGR24}) {
        std::vector<std::vector<uint8_t>> pictures;
        for (int i = 0; i < 8; ++i) {
            const uint8_t v = i % 2 ? 200 : 40;
            if (csp == CSP_I420) {
                std::vector<uint8_t> p(w * h * 3 / 2, 128);
                std::fill(p.begin(), p.begin() + w * h, v);
                pictures.push_back(std::move(p));
            } else {
                pictures.push_back(std::vector<uint8_t>(w * h * 3, v));
            }
        }
        EncoderPtr e = MakeH264(csp, w, h, 25);
        auto units = EncodeAll(*e, pictures, csp, w, h);
        std::unique_ptr<CVideoDecoderBase> d(NewFFmpegVideoDecoder(Codecs::Video::H264, CSP_I420, "", 0));
        ASSERT_TRUE(d->CreateDecoder(CSP_I420, w, h, nullptr));
        for (size_t i = 0; i < units.size(); ++i) {
            ASSERT_FALSE(units[i].bytes.empty()) << "picture " << i;
            boost::shared_ptr<CFrameBufferBase> pic;
            ASSERT_EQ(d->Decode(units[i].bytes.data(), int(units[i].bytes.size()), pic), 0) << "picture " << i;
            uint64_t sum = 0;
            for (uint32_t k = 0; k < w * h; ++k)
                sum += pic->GetAddr()[k];
            const bool bright = sum / (w * h) > 120;
            EXPECT_EQ(bright, i % 2 == 1) << "csp " << csp << ", picture " << i << ", mean luma " << sum / (w * h);
        }
        d->DestroyDecoder();
    }
}

// ---------------------------------------------------------------- FFmpeg encoders

struct FfCase {
    int type;
    uint32_t w, h;
};

TEST(FfmpegVideoEncoder, GivenEachCodec_WhenEncoded_ThenItsDecoderGivesPicturesBack) {
    const FfCase cases[] = {{3, 320, 240}, {4, 320, 240}, {0, 320, 240}, {5, 352, 288},
                            {6, 320, 240}, {7, 320, 240}, {9, 320, 240}};
    MediaCodec_Create(nullptr);
    for (const FfCase& c : cases) {
        auto pictures = mctest::SourcePictures(int(c.w), int(c.h), 30, "yuv420p");
        EncoderPtr e(MediaCodec_VideoEncoder(c.type, ""));
        ASSERT_TRUE(e) << c.type;
        ASSERT_TRUE(e->CreateEncoder(CSP_I420, c.w, c.h, 25, 512 * 1024, 0, 0, 10)) << c.type;
        auto units = EncodeAll(*e, pictures, CSP_I420, c.w, c.h, {13});
        int decodeType = c.type == 0 ? 4 : c.type;
        std::unique_ptr<CVideoDecoderBase> d(NewFFmpegVideoDecoder(decodeType, CSP_I420, "", 0));
        ASSERT_TRUE(d->CreateDecoder(CSP_I420, c.w, c.h, nullptr));
        int decoded = 0, keys = 0;
        for (auto& u : units) {
            keys += u.key;
            if (u.bytes.empty())
                continue;
            boost::shared_ptr<CFrameBufferBase> pic;
            int r = d->Decode(u.bytes.data(), int(u.bytes.size()), pic);
            EXPECT_TRUE(r == 0 || r == 3) << c.type << " " << r;
            decoded += r == 0;
        }
        d->DestroyDecoder();
        // HEVC's encoder looks ahead and holds pictures back.
        EXPECT_GE(decoded, c.type == 9 ? 5 : 10) << c.type;
        EXPECT_GE(keys, 1) << c.type;
        if (c.type != 9 && c.type != 6 && c.type != 7) {
            EXPECT_EQ(units[0].key, 1) << c.type;
            EXPECT_EQ(units[13].key, 1) << "a requested key picture, type " << c.type;
            EXPECT_EQ(units[10].key, 1) << "key-frame interval, type " << c.type;
            EXPECT_EQ(units[12].key, 0) << c.type;
        }
    }
}

TEST(FfmpegVideoEncoder, GivenSettings_ThenTheContextGetsWhatTheTablesSay) {
    MediaCodec_Create(nullptr);
    struct Case {
        uint32_t fps;
        uint32_t bitRate;
        int interval;
        int64_t wantRate;
        int wantDen;
        int wantGop;
    };
    const Case cases[] = {
        {0, 0, 25, 1048576, 20, 25},
        {25, 256000, 1000, 256000, 25, 300},
        {15, 256000, -1, 256000, 15, 300},
    };
    for (const Case& c : cases) {
        CVideoEncoder e(AV_CODEC_ID_MPEG4, "mpeg4", CSP_I420, AV_PIX_FMT_YUV420P);
        ASSERT_TRUE(e.CreateEncoder(CSP_I420, 320, 240, c.fps, c.bitRate, 0, 0, c.interval));
        EXPECT_EQ(e.GetContext()->bit_rate, c.wantRate);
        EXPECT_EQ(e.GetContext()->time_base.den, c.wantDen);
        EXPECT_EQ(e.GetContext()->gop_size, c.wantGop);
        EXPECT_EQ(e.GetContext()->max_b_frames, 0);
        EXPECT_EQ(e.GetContext()->rc_max_rate, 2 * c.wantRate);
        EXPECT_FALSE(e.CreateEncoder(CSP_I420, 320, 240, c.fps, c.bitRate, 0, 0, c.interval));
        e.DestroyEncoder();
    }
    CVideoEncoder e(AV_CODEC_ID_MPEG4, "mpeg4", CSP_I420, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(e.GetMaxOutFrameLength(640, 480), 460864u);
    EXPECT_FALSE(e.ChangeEncoderResolution(640, 480));
    EXPECT_FALSE(e.CreateEncoder(CSP_I420, 320, 240, 25, 0, 0, 2, 25));
    EXPECT_EQ(e.GetCurrentColorspace(), uint32_t(CSP_I420));
    ASSERT_TRUE(e.CreateEncoder(CSP_I420, 320, 240, 25, 0, 0, 0, 25));
    EXPECT_EQ(e.GetCurrentEncodeMode(), 1u);
    EXPECT_TRUE(e.ChangeEncoderResolution(320, 240));
    ASSERT_TRUE(e.ChangeEncoderResolution(640, 480));
    EXPECT_EQ(e.GetContext()->width, 640);
    EXPECT_EQ(e.GetContext()->gop_size, 25);
    e.DestroyEncoder();

    // Built for H.264 directly, the FFmpeg encoder takes its H.264 settings.
    CVideoEncoder h264(AV_CODEC_ID_H264, "libx264", CSP_I420, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(h264.CreateEncoder(CSP_I420, 320, 240, 25, 512000, 0, 1, 25));
    EXPECT_EQ(h264.GetContext()->refs, 5);
    // No level asked: x264 takes the lowest that the size and rate fit.
    EXPECT_EQ(h264.GetContext()->level, FF_LEVEL_UNKNOWN);
    auto pictures = mctest::SourcePictures(320, 240, 3, "yuv420p");
    auto units = EncodeAll(h264, pictures, CSP_I420, 320, 240);
    EXPECT_EQ(units.size(), 3u);
    h264.DestroyEncoder();
}

}  // namespace

// Pictures come to the encoders in video range (luma 16 to 235); a JPEG holds
// full-range samples: black and white come out as ffmpeg decodes them as 0
// and 255, and the system's own JPEG decoder gives the video range back.
TEST(FfmpegVideoEncoder, GivenVideoRangePictures_WhenEncodedAsJpeg_ThenTheJpegIsFullRange) {
    MediaCodec_Create(nullptr);
    const uint32_t w = 64, h = 32;
    std::vector<uint8_t> picture(w * h * 3 / 2, 128);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) picture[y * w + x] = x < w / 2 ? 16 : 235;
    for (int type : {6, 7}) {
        SCOPED_TRACE(type);
        EncoderPtr e(MediaCodec_VideoEncoder(type, ""));
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->CreateEncoder(CSP_I420, w, h, 5, 500 * 1024, 0, 0, 10));
        const auto units = EncodeAll(*e, {picture}, CSP_I420, w, h);
        ASSERT_FALSE(units[0].bytes.empty());
        const std::string jpeg = mctest::WorkDir() + "/range.jpg";
        kvtest::WriteFile(jpeg, std::string(units[0].bytes.begin(), units[0].bytes.end()));
        EXPECT_NE(std::string::npos, mctest::Probe(jpeg, "stream=pix_fmt").find("yuvj420p"));
        const auto gray = mctest::RawFrames(jpeg, "gray", w * h);
        ASSERT_EQ(1u, gray.size());
        EXPECT_NEAR(0, gray[0][h / 2 * w + 4], 2);
        EXPECT_NEAR(255, gray[0][h / 2 * w + w - 4], 2);

        mctest::VideoDecoderPtr d = mctest::MakeVideoDecoder(type, CSP_I420, w, h);
        boost::shared_ptr<CFrameBufferBase> back;
        ASSERT_EQ(0, d->Decode(const_cast<uint8_t*>(units[0].bytes.data()), int(units[0].bytes.size()), back));
        ASSERT_TRUE(back);
        EXPECT_NEAR(16, back->GetAddr()[h / 2 * w + 4], 2);
        EXPECT_NEAR(235, back->GetAddr()[h / 2 * w + w - 4], 2);
    }
}
