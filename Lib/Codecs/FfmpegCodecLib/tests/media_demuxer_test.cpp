// The media-file demultiplexer over files of every container ffmpeg writes.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include "media_fixture.h"
#include "mediacodec/codec_utils/avpkt_source.h"
#include "mediacodec/codec_utils/media_demuxer.h"

namespace {

using codec_utils::MediaDemuxer;
using codec_utils::PacketSlice;
using mctest::MakeClip;

bool StartsWithStartCode(const uint8_t* d, int size) {
    return (size > 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) ||
           (size > 3 && d[0] == 0 && d[1] == 0 && d[2] == 1);
}

struct ContainerCase {
    const char* name;
    int type;
    std::vector<std::string> encode;
};

TEST(MediaDemuxer, GivenEachContainer_ThenVideoComesAsAnnexBWithMillisecondTimes) {
    const ContainerCase cases[] = {
        {"d.mp4", 8, {"-c:v", "libx264", "-bf", "0"}},
        {"d.ts", 8, {"-c:v", "libx264", "-bf", "0"}},
        {"d.mkv", 8, {"-c:v", "libx264", "-bf", "0"}},
        {"d.flv", 8, {"-c:v", "libx264", "-bf", "0"}},
        {"d.h264", 8, {"-c:v", "libx264", "-bf", "0", "-f", "h264"}},
        {"d_hevc.mp4", 9, {"-c:v", "libx265", "-x265-params", "bframes=0:log-level=error"}},
        {"d.hevc", 9, {"-c:v", "libx265", "-x265-params", "bframes=0:log-level=error", "-f", "hevc"}},
        {"d_part2.mkv", 4, {"-c:v", "mpeg4"}},
        {"d_mjpeg.avi", 7, {"-c:v", "mjpeg"}},
    };
    for (const auto& c : cases) {
        std::string path = MakeClip(c.name, "320x240", 10, c.encode);
        MediaDemuxer d(path);
        EXPECT_FALSE(d.GetVideoInfo());
        EXPECT_FALSE(d.GetNextPacket());
        ASSERT_TRUE(d.Open()) << c.name;
        auto info = d.GetVideoInfo();
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->codec, c.type) << c.name;
        EXPECT_EQ(info->width, 320);
        EXPECT_EQ(info->height, 240);
        EXPECT_FALSE(d.GetAudioInfo()) << c.name;
        int n = 0;
        int64_t last = INT64_MIN;
        while (auto p = d.GetNextPacket()) {
            EXPECT_EQ(p->type, PacketSlice::Video);
            if (c.type == 8 || c.type == 9) {
                EXPECT_TRUE(StartsWithStartCode(p->data, p->size)) << c.name << " packet " << n;
            }
            if (n == 0) {
                EXPECT_TRUE(p->key) << c.name;
            }
            bool timed = p->time.pts != INT64_MIN;
            if (timed && last != INT64_MIN && std::string(c.name).find(".h") == std::string::npos) {
                EXPECT_EQ(p->time.pts - last, 40) << c.name << " packet " << n;
            }
            if (timed)
                last = p->time.pts;
            ++n;
        }
        EXPECT_EQ(n, 10) << c.name;
        EXPECT_FALSE(d.GetNextPacket());
        EXPECT_FALSE(d.GetNextPacket());
    }
}

TEST(MediaDemuxer, GivenVideoAndAudio_ThenBothArriveMergedByTime) {
    std::string path = mctest::WorkDir() + "/av.mp4";
    mctest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-bf", "0", "-c:a", "aac",
                    "-ac", "2", path});
    MediaDemuxer d(path);
    ASSERT_TRUE(d.Open());
    auto audio = d.GetAudioInfo();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->codec, 3);
    EXPECT_EQ(audio->sampleRate, 48000u);
    EXPECT_EQ(audio->channels, 2u);
    EXPECT_EQ(audio->sampleFormat, 256u);  // float planar
    int video = 0, sound = 0;
    int64_t lastVideo = INT64_MIN, lastAudio = INT64_MIN;
    while (auto p = d.GetNextPacket()) {
        int64_t t = p->time.dts >= 0 ? p->time.dts : p->time.pts;
        if (p->type == PacketSlice::Video) {
            ++video;
            EXPECT_GE(t, lastVideo);
            lastVideo = t;
        } else {
            ++sound;
            EXPECT_FALSE(p->key);
            EXPECT_GE(t, lastAudio);
            lastAudio = t;
        }
        // Neither kind runs far ahead of the other.
        if (lastVideo != INT64_MIN && lastAudio != INT64_MIN) {
            EXPECT_LT(std::abs(lastVideo - lastAudio), 1500);
        }
    }
    EXPECT_EQ(video, 50);
    EXPECT_GT(sound, 80);

    // Open again starts from the beginning.
    ASSERT_TRUE(d.Open());
    auto first = d.GetNextPacket();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time.pts <= 0 ? 0 : first->time.pts, 0);
    d.Close();
    EXPECT_FALSE(d.GetNextPacket());
    EXPECT_FALSE(d.GetAudioInfo());
}

TEST(MediaDemuxer, GivenSeveralVideoStreams_ThenTheFirstH264OrElseTheLastIsChosen) {
    std::string a = MakeClip("s_part2_a.mkv", "160x120", 5, {"-c:v", "mpeg4"});
    std::string b = MakeClip("s_h264.mkv", "320x240", 5, {"-c:v", "libx264"});
    std::string c = MakeClip("s_part2_c.mkv", "640x480", 5, {"-c:v", "mpeg4"});
    std::string mixed = mctest::WorkDir() + "/mixed.mkv";
    mctest::Ffmpeg({"-i", a, "-i", b, "-map", "0:v", "-map", "1:v", "-c", "copy", mixed});
    std::string twoPart2 = mctest::WorkDir() + "/two_part2.mkv";
    mctest::Ffmpeg({"-i", a, "-i", c, "-map", "0:v", "-map", "1:v", "-c", "copy", twoPart2});

    MediaDemuxer m(mixed);
    ASSERT_TRUE(m.Open());
    EXPECT_EQ(m.GetVideoInfo()->codec, 8);
    EXPECT_EQ(m.GetVideoInfo()->width, 320);
    MediaDemuxer t(twoPart2);
    ASSERT_TRUE(t.Open());
    EXPECT_EQ(t.GetVideoInfo()->codec, 4);
    EXPECT_EQ(t.GetVideoInfo()->width, 640);
}

TEST(MediaDemuxer, GivenFilesWithoutVideoOrNoFileAtAll_ThenOpenFails) {
    std::string wav = mctest::WorkDir() + "/tone.wav";
    mctest::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440", "-t", "0.5", wav});
    std::string mp3 = mctest::WorkDir() + "/tone.mp3";
    mctest::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440", "-t", "0.5", mp3});
    std::string junk = mctest::WorkDir() + "/junk.mp4";
    kvtest::WriteFile(junk, std::string(4096, '\x07'));
    for (const std::string& path : {wav, mp3, junk, mctest::WorkDir() + "/missing.mp4"}) {
        MediaDemuxer d(path);
        EXPECT_FALSE(d.Open()) << path;
        EXPECT_FALSE(d.GetNextPacket());
    }
    EXPECT_EQ(avpkt_source_new_from_file(nullptr), nullptr);
    EXPECT_EQ(avpkt_source_video_info(nullptr, nullptr), -1);
    EXPECT_EQ(avpkt_source_audio_info(nullptr, nullptr), -1);
}

// The NAL units of Annex B bytes (start codes of three or four bytes).
std::vector<std::string> Units(const uint8_t* p, size_t n) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<std::string> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
        if (k + 1 < starts.size() && end > starts[k] && p[end - 1] == 0) --end;  // a four-byte code
        units.emplace_back(reinterpret_cast<const char*>(p + starts[k]), end - starts[k]);
    }
    return units;
}

// A container's H.264 and HEVC samples are written out as Annex B once, each
// into a block of its own, with the stream's parameter sets before its key
// frames: the units FFmpeg's mp4toannexb filters make of them, in order.
TEST(MediaDemuxer, GivenLengthPrefixedSamples_ThenEachComesInABlockOfItsOwnAsTheFiltersWriteIt) {
    const ContainerCase cases[] = {
        {"ab.mp4", 8, {"-c:v", "libx264", "-bf", "2", "-g", "10"}},
        {"ab.mkv", 8, {"-c:v", "libx264", "-bf", "0", "-g", "10"}},
        {"ab_hevc.mp4", 9, {"-c:v", "libx265", "-x265-params", "keyint=10:bframes=0:log-level=error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeClip(c.name, "320x240", 25, c.encode);
        MediaDemuxer d(path);
        ASSERT_TRUE(d.Open());
        avpkt_source* filtered = avpkt_source_new_from_file(path.c_str());
        ASSERT_NE(nullptr, filtered);
        AVPacket* pkt = av_packet_alloc();
        int n = 0, keys = 0;
        while (auto p = d.GetNextPacket()) {
            int64_t times[2];
            ASSERT_EQ(AVPKT_SOURCE_VIDEO, avpkt_source_get(filtered, pkt, times));
            EXPECT_TRUE(p->block && p->data == p->block.get());
            EXPECT_TRUE(Units(pkt->data, size_t(pkt->size)) == Units(p->data, size_t(p->size))) << "packet " << n;
            EXPECT_EQ(0, p->data[0] | p->data[1] | p->data[2]);  // a four-byte start code first
            EXPECT_EQ(times[0], p->time.dts);
            keys += p->key;
            av_packet_unref(pkt);
            ++n;
        }
        EXPECT_EQ(25, n);
        EXPECT_EQ(3, keys);
        av_packet_free(&pkt);
        avpkt_source_delete(filtered);
    }
}

TEST(MediaDemuxer, GivenListsThatNameOtherFilesOrUrls_ThenOpenRefusesThem) {
    std::string clip = MakeClip("listed.ts", "160x120", 5, {"-c:v", "libx264"});
    std::string concat = mctest::WorkDir() + "/list.ffconcat";
    kvtest::WriteFile(concat, "ffconcat version 1.0\nfile '" + clip + "'\n");
    std::string m3u8 = mctest::WorkDir() + "/list.m3u8";
    kvtest::WriteFile(m3u8, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile://" + clip + "\n#EXT-X-ENDLIST\n");
    for (const std::string& path : {concat, m3u8, "concat:" + clip + "|" + clip, "file:" + clip + ".missing"}) {
        MediaDemuxer d(path);
        EXPECT_FALSE(d.Open()) << path;
    }
    MediaDemuxer plain(clip);
    EXPECT_TRUE(plain.Open());
}

TEST(MediaDemuxer, GivenTruncatedFile_ThenPacketsEndEarlyWithoutACrash) {
    std::string path = MakeClip("trunc_src.ts", "320x240", 30, {"-c:v", "libx264"});
    std::string bytes = kvtest::ReadFile(path);
    std::string cut = mctest::WorkDir() + "/truncated.ts";
    kvtest::WriteFile(cut, bytes.substr(0, bytes.size() / 2 + 77));
    MediaDemuxer d(cut);
    ASSERT_TRUE(d.Open());
    int n = 0;
    while (d.GetNextPacket())
        ++n;
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 30);
}

}  // namespace

namespace media_demuxer_detail {
int64_t ToMs(int64_t t, AVRational tb);
}

TEST(MediaDemuxerTimes, GivenPacketTimes_WhenConvertedToMs_ThenOutOfRangeReadsAsNoTime) {
    struct {
        int64_t t;
        AVRational tb;
        int64_t ms;
    } cases[] = {
        {1234, {1, 1000}, 1234},
        {90000, {1, 90000}, 1000},
        {-45000, {1, 90000}, -500},
        {AV_NOPTS_VALUE, {1, 90000}, INT64_MIN},
        {5, {1, 0}, INT64_MIN},                   // damaged time base
        {INT64_MAX / 2, {1000, 1}, INT64_MIN},    // far beyond what milliseconds hold
    };
    for (const auto& c : cases) EXPECT_EQ(c.ms, media_demuxer_detail::ToMs(c.t, c.tb)) << c.t;
}
