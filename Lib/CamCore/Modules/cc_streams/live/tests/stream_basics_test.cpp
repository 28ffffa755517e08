// Key texts, codec names, the frame-rate meter and the stream info parsers.
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include <kvtest/log_capture.h>

#include "cc_streams/media_stream.h"
#include "cc_streams/stream_format.h"
#include "cc_streams/stream_info_parsers.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {
const utils::StreamId kId(utils::EntityId(Json::Value(1)));  // 65536
}

TEST(StreamFormat, KeyTexts) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {FormatStreamKey(StreamKey(kId, STREAM_QUALITY_HIGH)), "s#65536.q#h"},
        {FormatStreamKey(StreamKey(kId, STREAM_QUALITY_LOW, true)), "s#65536.q#lp"},
        {FormatStreamKey(StreamKey(kId, StreamQuality(3))), "s#65536.q#_"},
        {FormatStreamKey(kId, boost::none, true), "s#65536.q#_"},
        {FormatStreamQuality(boost::none, true), "q#_"},
        {FormatStreamQuality(StreamQuality(2), true), "q#mp"},
        {FormatStreamQuality(StreamQuality(5), false), "q#_"},
        {FormatStreamId(utils::StreamId()), "s#-1"},
        {FormatStreamAndEncodeType(UniqueType::union_, UniqueType::source), "t#us"},
        {FormatStreamAndEncodeType(3, 1), "t#_d"},
        {FormatUniqueId(StreamKey(kId, STREAM_QUALITY_HIGH), UniqueType::union_, UniqueType::source, false),
         "s#65536.q#h.t#us"},
        {JoinFormats("a", "", "c"), "a..c"},
        {JoinFormats("a", "b", ""), "a.b"},
        {MediaStream::MakeRestartMsgType(StreamKey(kId, STREAM_QUALITY_LOW, true)), "vid.restart.s#65536.q#lp"},
        {VideoCodecName(8), "h264"},
        {VideoCodecName(-1), "none"},
        {VideoCodecName(10), "unknown"},
        {AudioCodecName(2), "unknown"},
        {AudioCodecName(101), "pcma"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, c.got);

    const std::string a = FormatUniqueId(StreamKey(kId, STREAM_QUALITY_HIGH), UniqueType::video, UniqueType::encoded, true);
    const std::string b = FormatUniqueId(StreamKey(kId, STREAM_QUALITY_HIGH), UniqueType::video, UniqueType::encoded, true);
    EXPECT_NE(a, b);
    for (const std::string& s : {a, b}) {
        ASSERT_EQ(0u, s.find("s#65536.q#h.t#ve."));
        const std::string uuid = s.substr(17);
        ASSERT_EQ(36u, uuid.size());
        EXPECT_EQ('4', uuid[14]);
        EXPECT_NE(std::string::npos, std::string("89ab").find(uuid[19]));
    }
}

TEST(StreamFormat, KeyOrderAndHash) {
    const StreamKey unset(utils::StreamId(), STREAM_QUALITY_LOW);
    const StreamKey h(kId, STREAM_QUALITY_HIGH), hp(kId, STREAM_QUALITY_HIGH, true), m(kId, STREAM_QUALITY_MEDIUM),
        l(kId, STREAM_QUALITY_LOW);
    EXPECT_TRUE(unset < h);
    EXPECT_TRUE(h < hp);
    EXPECT_TRUE(hp < m);
    EXPECT_TRUE(m < l);
    EXPECT_FALSE(h == hp);
    EXPECT_EQ(hash_value(h), hash_value(StreamKey(kId, STREAM_QUALITY_HIGH)));
    std::unordered_set<StreamKey, StreamKeyHash> keys{h, hp, m, l, StreamKey(kId, STREAM_QUALITY_HIGH)};
    EXPECT_EQ(4u, keys.size());
    std::ostringstream os;
    os << l;
    EXPECT_EQ("[s#65536.q#l]", os.str());
}

TEST(FpsCounter, MeasuresOverThreeSecondPeriods) {
    st::ClockShift clock;
    FpsCounter fps;
    fps.Reset();
    fps.Update();
    fps.Update();
    EXPECT_EQ(25u, fps.GetFps());  // within 3 s nothing is measured yet
    clock.Set(3001);
    fps.Update();  // the first frame after the period measures the 2 counted
    EXPECT_EQ(1u, fps.GetFps());
    for (int i = 0; i < 74; ++i) fps.Update();  // 75 with the one that opened the period
    clock.Set(6100);
    fps.Update();
    EXPECT_EQ(25u, fps.GetFps());

    // With the frames' times, 25 a second whose frames arrive in bursts
    // (three more than due within a period) measure 25, not 26.
    for (int i = 0; i < 78; ++i) {
        clock.Set(6100 + 38 * i);
        fps.Update(100000 + 40 * i);
    }
    clock.Set(9200);
    fps.Update(100000 + 40 * 78);
    EXPECT_EQ(25u, fps.GetFps());
}

TEST(StreamInfoParsers, VideoByCodec) {
    kvtest::LogCapture log({"stream"});
    const st::H264Clip& clip = st::Clip();
    ASSERT_GE(clip.frames.size(), 2u);
    const st::Bytes jpegSosFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6};
    const st::Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    struct Case {
        const char* what;
        int codec;
        st::Bytes data;
        bool ok;
        unsigned w, h;
    } cases[] = {
        {"h264 key frame", 8, clip.frames[0], true, 320, 240},
        {"h264 without sps", 8, clip.frames[1], false, 0, 0},
        {"flv, no bytes", 3, {}, true, 640, 480},
        {"jpeg", 7, jpeg, true, 640, 480},
        {"jpeg scan first", 6, jpegSosFirst, false, 0, 0},
        {"xvide", 0, clip.frames[0], false, 0, 0},
        {"h263", 5, clip.frames[0], false, 0, 0},
        {"raw", 32000, clip.frames[0], false, 0, 0},
        {"h265 garbage", 9, {0, 0, 1, 0x42, 1, 2}, false, 0, 0},
    };
    for (const Case& c : cases) {
        ParseVideoStreamInfo p;
        EXPECT_EQ(c.ok, p.Parse(c.codec, c.data.data(), unsigned(c.data.size()))) << c.what;
        if (c.ok) {
            EXPECT_EQ(c.w, p.info.width) << c.what;
            EXPECT_EQ(c.h, p.info.height) << c.what;
        }
    }
    EXPECT_TRUE(log.Contains("<ParseVideoStreamInfo> H264 parse failed"));
    EXPECT_TRUE(log.Has("<ParseVideoStreamInfo> H264 res = 320 x 240"));
    EXPECT_FALSE(log.Contains("h263"));
}

// A frame that fails to parse names its stream; before the first key frame
// (every normal start) that is no warning, a key frame without a picture
// size is one, a line a minute.
TEST(StreamInfoParsers, GivenFramesThatFailToParse_WhenTheyComeOverAndOver_ThenTheLineNamesTheStreamAtItsLevel) {
    struct Case {
        bool keyFrame;
        orvlog::Severity level;
        const char* mend;
    };
    const std::vector<Case> cases = {{false, orvlog::Debug, ": the picture size comes from a key frame"},
                                     {true, orvlog::Warning, "check the camera's video codec settings"}};
    const st::H264Clip& clip = st::Clip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyFrame);
        kvtest::LogCapture log({"stream"});
        utils::LogLimit failures;
        for (int i = 0; i < 50; ++i) {
            ParseVideoStreamInfo p;
            p.source = "Porch/high";
            p.failures = &failures;
            p.keyFrame = c.keyFrame;
            EXPECT_FALSE(p.Parse(8, clip.frames[1].data(), unsigned(clip.frames[1].size())));
        }
        const std::vector<std::string> lines = log.Lines(c.level);
        ASSERT_EQ(c.keyFrame ? 1u : 50u, lines.size());
        EXPECT_EQ(0u, lines[0].find("<ParseVideoStreamInfo> H264 parse failed (Porch/high)")) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find(c.mend)) << lines[0];
        EXPECT_EQ(0u, log.Lines(orvlog::Severity(orvlog::Error | orvlog::Fatal)).size());
    }
}

TEST(StreamInfoParsers, Mp3Header) {
    kvtest::LogCapture log({"stream"});
    const st::Bytes frame = {0xFF, 0xFB, 0x90, 0x64};  // MPEG-1 layer III, 128 kbit/s, 44100 Hz, joint stereo
    ParseAudioStreamInfo info;
    ASSERT_TRUE(info.Parse(4, frame.data(), 4));
    EXPECT_EQ(44100u, info.sample_rate);
    EXPECT_EQ(2u, info.channels);
    EXPECT_EQ(417u, info.frame_length);
    ParseAudioStreamInfo shortOne;
    EXPECT_FALSE(shortOne.Parse(4, frame.data(), 3));
    EXPECT_TRUE(log.Has("<ParseAudioStreamInfo> MP3 parse failed"));
    ParseAudioStreamInfo other;
    other.sample_rate = 7;
    EXPECT_FALSE(other.Parse(3, frame.data(), 4));
    EXPECT_EQ(7u, other.sample_rate);
}
