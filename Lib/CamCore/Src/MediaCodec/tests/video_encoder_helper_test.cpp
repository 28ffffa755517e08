#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "MediaCodec/CoreServices.h"
#include "MediaCodec/VideoEncoderHelper.h"
#include "media_fixture.h"

namespace {

const int W = 320, H = 240;

VIDEO_ENCODER_HELPER Request(uint32_t csp, int codec = 8) {
    VIDEO_ENCODER_HELPER r;
    r.codec = codec;
    r.keyInterv = 10;
    r.bitrateKbps = 800;
    r.fps = 25;
    r.csp = csp;
    r.width = W;
    r.height = H;
    r.zoom.SetResolution(W, H, nullptr);
    return r;
}

std::vector<uint8_t> SwapChroma(std::vector<uint8_t> yuv) {
    const size_t y = W * H, c = y / 4;
    std::vector<uint8_t> u(yuv.begin() + y, yuv.begin() + y + c);
    std::copy(yuv.begin() + y + c, yuv.begin() + y + 2 * c, yuv.begin() + y);
    std::copy(u.begin(), u.end(), yuv.begin() + y + c);
    return yuv;
}

// Every output of the helper for the pictures, written to a file; keys[i]
// asks for a key frame at picture i.
std::string EncodeAll(CVideoEncoderHelper& h, const std::vector<std::vector<uint8_t>>& pictures,
                      const std::string& name, std::vector<uint32_t>* keys) {
    std::string path = mctest::WorkDir() + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < pictures.size(); ++i) {
        uint32_t key = keys ? (*keys)[i] : 0;
        EXPECT_TRUE(h.Encode(pictures[i].data(), key));
        out.write(reinterpret_cast<const char*>(h.m_pOutData), h.m_dwOutLen);
        if (keys)
            (*keys)[i] = key;
    }
    return path;
}

}  // namespace

TEST(VideoEncoderHelper, GivenEveryInputColourSpace_WhenEncodedToH264_ThenFfprobeSeesSizeRateAndGop) {
    MediaCodec_Create(nullptr);
    struct Case {
        uint32_t csp;
        const char* pixFmt;
    } cases[] = {{CSP_I420, "yuv420p"}, {CSP_YV12, "yuv420p"}, {CSP_YUY2, "yuyv422"},
                 {CSP_BGR24, "bgr24"},  {CSP_RGB24, "rgb24"},  {CSP_BGRA, "bgra"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csp);
        auto pictures = mctest::SourcePictures(W, H, 30, c.pixFmt);
        ASSERT_EQ(30u, pictures.size());
        if (c.csp == CSP_YV12)
            for (auto& p : pictures) p = SwapChroma(p);
        CVideoEncoderHelper h;
        VIDEO_ENCODER_HELPER r = Request(c.csp);
        ASSERT_TRUE(h.Create(&r, cc_hwaccel::Request()));
        EXPECT_EQ(uint32_t(W), h.m_dwOutWidth);
        std::string path = EncodeAll(h, pictures, "enc_" + std::to_string(c.csp) + ".h264", nullptr);
        h.Destroy();

        std::string probe = mctest::Probe(path, "stream=width,height,r_frame_rate");
        EXPECT_NE(std::string::npos, probe.find("width=320")) << probe;
        EXPECT_NE(std::string::npos, probe.find("height=240")) << probe;
        EXPECT_NE(std::string::npos, probe.find("r_frame_rate=25/1")) << probe;
        std::string probed = mctest::Ffprobe({"-select_streams", "v:0", "-show_entries", "frame=key_frame", "-of",
                                              "csv=p=0", path});
        std::string frames, expected;
        for (char ch : probed)
            if (ch == '0' || ch == '1') frames += ch;
        for (int i = 0; i < 30; ++i) expected += i % 10 == 0 ? '1' : '0';
        EXPECT_EQ(expected, frames);
        // The pictures survive: the middle frame is close to the source.
        auto decoded = mctest::RawFrames(path, "yuv420p", W * H * 3 / 2);
        ASSERT_EQ(30u, decoded.size());
        auto src = mctest::SourcePictures(W, H, 30, "yuv420p");
        double diff = 0;
        for (int i = 0; i < W * H; ++i) diff += std::abs(int(decoded[15][i]) - int(src[15][i]));
        EXPECT_LT(diff / (W * H), 6.0);
    }
}

// The H.264 made says the rate it was asked for in its timing (a converted
// 15 fps camera said 25) and a level that holds its picture size and rate
// (1920x1080 said 3.0, which holds 720x576 at most), the lowest one.
TEST(VideoEncoderHelper, GivenASizeAndRate_WhenEncodedToH264_ThenItsParameterSetSaysTheRateAndALevelThatFits) {
    MediaCodec_Create(nullptr);
    struct {
        int width, height;
        uint32_t fps;
        int lowest, highest;  // level_idc
    } cases[] = {{320, 240, 15, 11, 21}, {1280, 720, 10, 31, 32}, {1920, 1080, 15, 40, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.fps));
        CVideoEncoderHelper h;
        VIDEO_ENCODER_HELPER r = Request(CSP_I420);
        r.width = uint32_t(c.width);
        r.height = uint32_t(c.height);
        r.fps = c.fps;
        r.zoom.SetResolution(r.width, r.height, nullptr);
        ASSERT_TRUE(h.Create(&r, cc_hwaccel::Request()));
        const std::string path = EncodeAll(h, mctest::SourcePictures(c.width, c.height, 3, "yuv420p"),
                                           "rate_" + std::to_string(c.width) + ".h264", nullptr);
        h.Destroy();
        const std::string probe = mctest::Probe(path, "stream=r_frame_rate,level");
        EXPECT_NE(std::string::npos, probe.find("r_frame_rate=" + std::to_string(c.fps) + "/1")) << probe;
        const size_t at = probe.find("level=");
        ASSERT_NE(std::string::npos, at) << probe;
        const int level = std::atoi(probe.c_str() + at + 6);
        EXPECT_GE(level, c.lowest) << probe;
        EXPECT_LE(level, c.highest) << probe;
    }
}

TEST(VideoEncoderHelper, GivenZoom_WhenEncoded_ThenKeyFlagsFollowTheIntervalAndOutputIsScaled) {
    MediaCodec_Create(nullptr);
    auto pictures = mctest::SourcePictures(W, H, 12, "yuv420p");
    CVideoEncoderHelper h;
    VIDEO_ENCODER_HELPER r = Request(CSP_I420);
    r.keyInterv = 5;
    r.zoom.m_zoomRect = {25, 25, 75, 75};
    r.zoom.SetResolution(160, 120, nullptr);
    ASSERT_TRUE(h.Create(&r, cc_hwaccel::Request()));
    // The H.264 encoder keys at its interval, and at a picture asked for
    // as a key picture, from which the interval counts anew.
    std::vector<uint32_t> keys(12, 0);
    keys[3] = 1;
    std::string path = EncodeAll(h, pictures, "enc_keys.h264", &keys);
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}), keys);
    EXPECT_EQ(12u, h.m_dwInFrames);
    EXPECT_EQ(12u, h.m_dwOutFrames);
    h.Destroy();
    std::string probe = mctest::Probe(path, "stream=width,height");
    EXPECT_NE(std::string::npos, probe.find("width=160")) << probe;
    EXPECT_NE(std::string::npos, probe.find("height=120")) << probe;
}

TEST(VideoEncoderHelper, GivenAnEncoderThatTakesRequests_WhenAKeyIsAsked_ThenThatPictureIsAKeyFrame) {
    MediaCodec_Create(nullptr);
    auto pictures = mctest::SourcePictures(W, H, 8, "yuv420p");
    for (int codec : {int(Codecs::Video::FLV), int(Codecs::Video::MPEG4)}) {
        CVideoEncoderHelper h;
        VIDEO_ENCODER_HELPER r = Request(CSP_I420, codec);
        r.keyInterv = 100;
        ASSERT_TRUE(h.Create(&r, cc_hwaccel::Request())) << codec;
        std::vector<uint32_t> keys(8, 0);
        keys[5] = 1;
        EncodeAll(h, pictures, "enc_req_" + std::to_string(codec), &keys);
        EXPECT_EQ((std::vector<uint32_t>{1, 0, 0, 0, 0, 1, 0, 0}), keys) << codec;
        h.Destroy();
    }
}

TEST(VideoEncoderHelper, GivenPooledPicture_WhenEncoded_ThenCallersPointerIsReleased) {
    MediaCodec_Create(nullptr);
    auto pictures = mctest::SourcePictures(W, H, 1, "yuv420p");
    CVideoEncoderHelper h;
    VIDEO_ENCODER_HELPER r = Request(CSP_I420);
    ASSERT_TRUE(h.Create(&r, cc_hwaccel::Request()));
    boost::shared_ptr<CFrameBufferBase> picture(new mctest::VecFrame(pictures[0], CSP_I420, W, H));
    uint32_t key = 0;
    ASSERT_TRUE(h.Encode(picture, key));
    EXPECT_FALSE(picture);
    EXPECT_EQ(1u, key);
    EXPECT_GT(h.m_dwOutLen, 0u);

    kvtest::LogCapture log({"ccdll"});
    boost::shared_ptr<CFrameBufferBase> none;
    EXPECT_FALSE(h.Encode(none, key));
    EXPECT_TRUE(log.Has("CVideoEncoderHelper: video transform failed!"));
    h.Destroy();
    EXPECT_FALSE(h.Encode(pictures[0].data(), key));  // not created
}

TEST(VideoEncoderHelper, GivenRawRequests_ThenLengthByColourSpaceAndBytesConverted) {
    MediaCodec_Create(nullptr);
    struct Case {
        uint32_t rawCsp;
        uint32_t w, h;
        uint32_t length;  // 0: Create fails
    } cases[] = {
        {0, 640, 480, 640 * 480 * 3},
        {CSP_I420, 641, 481, 641 * 481 + 240 * 640},
        {CSP_NV12, 640, 480, 0},
    };
    auto pictures = mctest::SourcePictures(W, H, 1, "bgr24");
    for (const Case& c : cases) {
        kvtest::LogCapture log({"ccdll"});
        CVideoEncoderHelper h;
        VIDEO_ENCODER_HELPER r = Request(CSP_BGR24, Codecs::Video::RAW);
        r.rawCsp = c.rawCsp;
        r.zoom.SetResolution(c.w, c.h, nullptr);
        const bool created = h.Create(&r, cc_hwaccel::Request());
        EXPECT_EQ(c.length != 0, created) << c.rawCsp;
        if (!created) {
            EXPECT_TRUE(log.Has("CVideoEncoderHelper::Create: GetFullFrameLength zero length error"));
            EXPECT_EQ(1u, h.m_bEncoded);
            continue;
        }
        EXPECT_EQ(c.length, h.m_dwRawLen);
        uint32_t key = 1;
        ASSERT_TRUE(h.Encode(pictures[0].data(), key));
        EXPECT_EQ(0u, key);
        EXPECT_EQ(c.length, h.m_dwOutLen);
        h.Destroy();
    }
    // Raw output at the input's own format and size hands the same bytes back.
    CVideoEncoderHelper same;
    VIDEO_ENCODER_HELPER r = Request(CSP_BGR24, Codecs::Video::RAW);
    ASSERT_TRUE(same.Create(&r, cc_hwaccel::Request()));
    boost::shared_ptr<CFrameBufferBase> picture(new mctest::VecFrame(pictures[0], CSP_BGR24, W, H));
    uint32_t key = 0;
    ASSERT_TRUE(same.Encode(picture, key));
    EXPECT_TRUE(picture);  // handed back by the transform, so still the caller's
    EXPECT_EQ(0, memcmp(pictures[0].data(), same.m_pOutData, pictures[0].size()));
    same.Destroy();
}

TEST(VideoEncoderHelper, GivenBadRequests_WhenCreated_ThenFalseAndHelperEmpty) {
    MediaCodec_Create(nullptr);
    struct Case {
        int codec;
        uint32_t csp, w, h, outW, outH;
    } cases[] = {
        {8, CSP_I420, 0, 0, 0, 0},
        {8, CSP_I420, 320, 240, 100000, 100000},
        {8, 12345, 320, 240, 320, 240},
        {-1, CSP_I420, 320, 240, 320, 240},
    };
    for (const Case& c : cases) {
        CVideoEncoderHelper h;
        VIDEO_ENCODER_HELPER r = Request(c.csp, c.codec);
        r.width = c.w;
        r.height = c.h;
        r.zoom.SetResolution(c.outW, c.outH, nullptr);
        kvtest::LogCapture log({"ccdll"});
        EXPECT_FALSE(h.Create(&r, cc_hwaccel::Request())) << c.codec << " " << c.csp << " " << c.w;
        EXPECT_TRUE(log.Has("CVideoEncoderHelper::Create: Video encoder create error!"));
        EXPECT_FALSE(h.m_pEncoder);
        EXPECT_FALSE(h.m_pTransform);
    }
}

namespace {

// Refuses every encoder asked for with an acceleration name, like a machine
// whose accelerator cannot open.
class NoHardwareLoader : public CCodecLoader {
public:
    CVideoEncoderBase* NewAndCreateVideoEncoder(VIDEO_ENCODER_INFO* info, uint32_t w, uint32_t h, uint32_t& csp,
                                                const std::string& name) override {
        names.push_back(name);
        if (!name.empty())
            return nullptr;
        return CCodecLoader::NewAndCreateVideoEncoder(info, w, h, csp, name);
    }
    std::vector<std::string> names;
};

}  // namespace

TEST(VideoEncoderHelper, GivenHardwareUnitWhoseEncoderFails_WhenCreated_ThenSoftwareOnceAndChannelBack) {
    MediaCodec_Create(nullptr);
    NoHardwareLoader loader;
    cc_hwaccel::Manager manager;
    manager.SetCodecHwAccelMap({{8, {"vaapi"}}});
    manager.SetCapabilities({{8, {{"vaapi", 1}}}});
    cc_codec::RegisterCoreServices(&loader, &manager);

    cc_hwaccel::Request hw{true, cc_hwaccel::kHwModeAutoCountedEnc, utils::StreamId(3)};
    CVideoEncoderHelper h;
    VIDEO_ENCODER_HELPER r = Request(CSP_I420);
    EXPECT_TRUE(h.Create(&r, hw));
    EXPECT_EQ((std::vector<std::string>{"vaapi", ""}), loader.names);
    EXPECT_FALSE(h.m_pHwUnit);
    EXPECT_EQ(1, manager.AvailableForTests(8, "vaapi"));
    h.Destroy();

    // A hardware name whose encoder opens in software keeps no unit either.
    cc_codec::RegisterCoreServices(nullptr, &manager);
    CVideoEncoderHelper soft;
    EXPECT_TRUE(soft.Create(&r, hw));
    EXPECT_FALSE(soft.m_pHwUnit);
    EXPECT_EQ(1, manager.AvailableForTests(8, "vaapi"));
    soft.Destroy();

    // Software failing as well: false after two attempts.
    loader.names.clear();
    cc_codec::RegisterCoreServices(&loader, &manager);
    VIDEO_ENCODER_HELPER bad = Request(CSP_I420);
    bad.zoom.SetResolution(0, 0, nullptr);
    EXPECT_FALSE(h.Create(&bad, hw));
    EXPECT_EQ(2u, loader.names.size());
    cc_codec::RegisterCoreServices(nullptr, nullptr);
}

TEST(VideoEncoderHelper, GivenZeroFps_WhenEncoding_ThenStatisticsEveryHundredPicturesAndEncoderRunsAtDefault) {
    MediaCodec_Create(nullptr);
    auto pictures = mctest::SourcePictures(W, H, 1, "yuv420p");
    CVideoEncoderHelper h;
    VIDEO_ENCODER_HELPER r = Request(CSP_I420);
    r.fps = 0;
    ASSERT_TRUE(h.Create(&r, cc_hwaccel::Request()));
    EXPECT_EQ(5u, h.m_dwFps);
    EXPECT_EQ(uint32_t(kDefaultEncoderFps), r.fps);
    kvtest::LogCapture log({"ccdll"});
    for (int i = 0; i < 99; ++i) {
        uint32_t key = 0;
        ASSERT_TRUE(h.Encode(pictures[0].data(), key));
    }
    EXPECT_FALSE(log.Contains("CVideoEncoderHelper: encoded bitrate = "));
    uint32_t key = 0;
    ASSERT_TRUE(h.Encode(pictures[0].data(), key));
    EXPECT_TRUE(log.Contains("CVideoEncoderHelper: encoded bitrate = "));
    EXPECT_EQ(0u, h.m_dwInFrames);
    h.Destroy();
}

TEST(VideoEncoderHelper, GivenTimingSamples_ThenOnlyThoseAboveTheLevelCount) {
    TimingStat s;
    s.level = 30;
    for (int64_t sample : {29, 30, 31, 5})
        s.Add(sample);
    EXPECT_EQ(1, s.overLevel);
    EXPECT_EQ(31, s.max);
    EXPECT_EQ(4, s.count);
    EXPECT_DOUBLE_EQ(95.0 / 4, s.Average());
    s.Reset();
    EXPECT_EQ(30, s.level);
    EXPECT_EQ(0, s.count);
    EXPECT_EQ(0.0, s.Average());
}
