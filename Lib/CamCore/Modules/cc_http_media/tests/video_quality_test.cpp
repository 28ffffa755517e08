// Quality presets, audio defaults and the request dump.
#include <gtest/gtest.h>
#include <kvtest/log_capture.h>

#include "cc_http_media/request_arguments.h"
#include "cc_http_media/video_quality.h"

using namespace cc_http_backend;

TEST(VideoQuality, GivenSourcesAndRequests_ThenPresetsFollowTheTables) {
    using T = VideoQualitySettings;
    struct Case {
        uint32_t w, h;
        T::Type source, requested;
        VideoQualitySettings want;
    } cases[] = {
        {0, 0, T::High, T::Medium, {864, 480, 1400, 20, 40}},
        {1920, 1080, T::High, T::Medium, {768, 576, 2000, 20, 40}},
        {1920, 1080, T::High, T::High, {1920, 1080, 8500, 25, 50}},
        {1920, 1080, T::High, T::Low, {640, 360, 400, 10, 20}},
        // what http.md names: a small main stream gets the smallest presets
        {640, 360, T::High, T::Medium, {864, 480, 1400, 20, 40}},
        {640, 360, T::High, T::Low, {480, 272, 200, 10, 20}},
        {1280, 720, T::High, T::Low, {480, 272, 200, 10, 20}},
        {640, 480, T::High, T::Medium, {768, 576, 1500, 20, 40}},
        {640, 480, T::High, T::Low, {320, 240, 150, 10, 20}},
        {640, 480, T::High, T::High, {640, 480, 4000, 25, 50}},
        {2048, 1536, T::High, T::High, {2048, 1536, 10500, 25, 50}},
        {704, 576, T::High, T::Low, {320, 240, 150, 10, 20}},
        {1280, 1024, T::High, T::Low, {384, 288, 200, 10, 20}},
        // 1.5 is nearer 4/3: the 4:3 table, row 3
        {1440, 960, T::High, T::Medium, {1024, 768, 2600, 20, 40}},
        // the source type picks the column the width is compared in
        {1024, 576, T::Medium, T::Low, {640, 360, 400, 10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.requested));
        VideoQualitySettings r{};
        CalculateQuality(cc_stream::Size{c.w, c.h}, c.source, c.requested, r);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
        EXPECT_EQ(r.bitrate, c.want.bitrate);
        EXPECT_EQ(r.fps, c.want.fps);
        EXPECT_EQ(r.gop, c.want.gop);
    }
    EXPECT_EQ(quality(T::Medium).width, 768u);
    EXPECT_EQ(ToIdx(T::Low), 2);
}

TEST(VideoQuality, GivenAnUnknownSize_ThenTheLogShowsTheAssumedCameraSize) {
    kvtest::LogCapture log({"ccdll"});
    VideoQualitySettings r{};
    CalculateQuality(cc_stream::Size{0, 0}, VideoQualitySettings::High, VideoQualitySettings::Medium, r);
    EXPECT_TRUE(log.Has("CalculateQuality: ratio=[16:9], q_idx=1, best_q=5, resolution=864x480, kbps=1400, fps=20, "
                        "gop=40 for camera res=1280x720 and q_idx=0"))
        << (log.Lines().empty() ? "" : log.Lines()[0]);
}

TEST(VideoQuality, GivenAudioCodecs_ThenDefaultsFollowTheirGroup) {
    struct {
        Codecs::Audio::Type type;
        uint32_t bitrate, rate;
    } cases[] = {{Codecs::Audio::AMRNB, 12200, 8000}, {Codecs::Audio::AAC, 32000, 16000},
                 {Codecs::Audio::MP3, 32000, 44100},  {Codecs::Audio::PCMU, 64000, 8000},
                 {Codecs::Audio::PCMA, 64000, 8000},  {Codecs::Audio::OPUS, 0, 0}};
    for (auto& c : cases) {
        EXPECT_EQ(audioSettings(c.type).bitrate, c.bitrate) << c.type;
        EXPECT_EQ(audioSettings(c.type).sampleRate, c.rate) << c.type;
    }
}

TEST(VideoQuality, GivenARequest_ThenTheDumpListsItsCodecsByName) {
    kvtest::LogCapture log({"ccdll"});
    ClientVideoRequestQualitySettings req;
    req.UseDefaultVideoCodecs();
    req.videoCodecs.push_back(77);
    req.DumpRequest();
    std::vector<std::string> want = {"DumpRequest: -------------------------------",
                                     "DumpRequest: Client request: quality =2",
                                     "DumpRequest: videoCodecs (3 total):",
                                     "DumpRequest: h264",
                                     "DumpRequest: flv",
                                     "DumpRequest: unknown",
                                     "DumpRequest: audioCodecs (0 total):",
                                     "DumpRequest: -------------------------------"};
    EXPECT_EQ(log.Lines(), want);
    req.UseDefaultAudioCodecs();
    EXPECT_EQ(req.audioCodecs, std::vector<Codecs::Audio::Type>{Codecs::Audio::MP3});
}

TEST(RequestArguments, GivenArchiveTimesAndSpeeds_ThenUnitsAndSpeedCodesAreSound) {
    EXPECT_EQ(ArchiveRequestTimeMs(1700000000), 1700000000000LL);
    EXPECT_EQ(ArchiveRequestTimeMs(1700000000123LL), 1700000000123LL);
    EXPECT_EQ(ArchiveRequestTimeMs(1281100000000LL), 1281100000000000LL);
    EXPECT_EQ(ArchiveRequestTimeMs(1281100000001LL), 1281100000001LL);
    EXPECT_EQ(ArchiveRequestTimeMs(0), 0);
    EXPECT_EQ(ArchiveRequestTimeMs(INT64_MIN), INT64_MIN);
    struct {
        long long speed;
        int code;
    } speeds[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {0, 0}, {-2, 0}, {3, 0}, {128, 0}};
    for (auto& s : speeds)
        EXPECT_EQ(ArchiveSpeedCode(s.speed), s.code) << s.speed;
}
