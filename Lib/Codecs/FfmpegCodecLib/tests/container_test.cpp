// File and memory muxers and the file demuxer on media made by the ffmpeg
// program; muxed files are checked with ffprobe.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "av_fixture.h"
#include "ffmpeg/ffmpeg_lib.h"
#include "ffmpeg/muxer_core.h"
#include "mediacodec/media_codec.h"

namespace {

class ContainerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MediaCodec_Create(nullptr), 1); }
};

struct FileMuxerDeleter {
    void operator()(CMuxerFileBase* m) const { m->Delete(); }
};
struct MemMuxerDeleter {
    void operator()(CMuxerMemBase* m) const { m->Delete(); }
};
using FileMuxerPtr = std::unique_ptr<CMuxerFileBase, FileMuxerDeleter>;
using MemMuxerPtr = std::unique_ptr<CMuxerMemBase, MemMuxerDeleter>;

// Two seconds of each, as the library's demuxer reads them.
struct Media {
    std::vector<avtest::Packet> h264;  // Annex B, 25 frames a second
    std::vector<avtest::Packet> aac;   // ADTS, 44100 Hz stereo
    std::vector<avtest::Packet> mp3;   // 128 kbit/s, 44100 Hz stereo
};

const Media& GetMedia() {
    static Media m = [] {
        Media r;
        r.h264 = avtest::Demux(
            mctest::MakeClip("mux_src.h264", "320x240", 50, {"-c:v", "libx264", "-bf", "0", "-g", "25", "-f", "h264"}));
        r.aac = avtest::Demux(avtest::MakeSine("mux_src.aac", 44100, 2, 2.0, {"-ar", "44100", "-c:a", "aac"}));
        r.mp3 = avtest::Demux(avtest::MakeSine("mux_src.mp3", 44100, 2, 2.0,
                                               {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}));
        return r;
    }();
    return m;
}

// Video and audio in time order; times start at 'base' ms.
template <class Writer>
void Interleave(Writer& w, const std::vector<avtest::Packet>& audio, int64_t base) {
    const Media& m = GetMedia();
    size_t v = 0, a = 0;
    const double audioStep = 1152000.0 / 44100.0;
    const double aacStep = 1024000.0 / 44100.0;
    bool isMp3 = &audio == &m.mp3;
    while (v < m.h264.size() || a < audio.size()) {
        int64_t vt = base + int64_t(v) * 40;
        int64_t at = base + int64_t(double(a) * (isMp3 ? audioStep : aacStep));
        if (a >= audio.size() || (v < m.h264.size() && vt <= at)) {
            const auto& p = m.h264[v++];
            ASSERT_TRUE(w.Frame(p.data.data(), int(p.data.size()), p.key, vt));
        } else if (!audio.empty()) {
            const auto& p = audio[a++];
            ASSERT_TRUE(w.Sound(p.data.data(), int(p.data.size()), at));
        }
    }
}

struct FileWriter {
    CMuxerFileBase* m;
    bool Frame(const uint8_t* d, int n, bool key, int64_t t) { return m->WriteFrame(d, n, key ? 1 : 0, t); }
    bool Sound(const uint8_t* d, int n, int64_t t) { return m->WriteSound(d, n, t); }
};

TEST_F(ContainerTest, GivenH264AndAudio_WhenMuxedToFiles_ThenFfprobeSeesTheStreamsAndTwoSeconds) {
    struct Case {
        int container;
        int audioType;  // -1: none
        const char* ext;
        std::vector<std::string> streams;
    };
    const Case cases[] = {
        {7, 3, "ts", {"video:h264", "audio:aac"}},
        {2, 3, "mp4", {"video:h264", "audio:aac"}},
        {1, 3, "flv", {"video:h264", "audio:aac"}},
        {7, 4, "ts", {"video:h264", "audio:mp3"}},
        {2, 4, "mp4", {"video:h264", "audio:mp3"}},
        {1, 4, "flv", {"video:h264", "audio:mp3"}},
        {6, 4, "avi", {"video:h264", "audio:mp3"}},
        {2, -1, "mp4", {"video:h264"}},
    };
    const Media& media = GetMedia();
    for (const Case& c : cases) {
        std::string path = mctest::WorkDir() + "/muxed_" + std::to_string(c.container) + "_" +
                           std::to_string(c.audioType) + "." + c.ext;
        SCOPED_TRACE(path);
        MUXER_PARAM p{8, c.audioType, 320, 240, 44100, 2, 128000, 2};
        FileMuxerPtr m(MediaCodec_MuxerFile(c.container, &p, path.c_str()));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->GetFileSize(), -1);
        ASSERT_TRUE(m->WriteHeader());
        FileWriter w{m.get()};
        static const std::vector<avtest::Packet> none;
        Interleave(w, c.audioType == 3 ? media.aac : c.audioType == 4 ? media.mp3 : none, 5000);
        EXPECT_GT(m->GetFileSize(), 0);
        ASSERT_TRUE(m->WriteTrailer());
        EXPECT_EQ(m->GetFileSize(), -1);
        EXPECT_EQ(avtest::ProbeStreams(path), c.streams);
        EXPECT_NEAR(avtest::ProbeDuration(path), 2.0, 0.15);
    }
}

struct MemWriter {
    CMuxerMemBase* m;
    std::string* out;
    void Take() {
        uint8_t* b = nullptr;
        int n = m->GetWriteBuf(b);
        if (n > 0)
            out->append(reinterpret_cast<char*>(b), size_t(n));
        m->FreeWriteBuf(b);
        ASSERT_TRUE(m->BeginWriteBuf());
    }
    bool Frame(const uint8_t* d, int n, bool key, int64_t t) {
        bool ok = m->WriteFrame(d, n, key ? 1 : 0, t);
        Take();
        return ok;
    }
    bool Sound(const uint8_t* d, int n, int64_t t) {
        bool ok = m->WriteSound(d, n, t);
        Take();
        return ok;
    }
};

TEST_F(ContainerTest, GivenH264AndAudio_WhenMuxedToMemory_ThenTheBuffersMakeAValidFile) {
    struct Case {
        int container;
        int audioType;
        const char* ext;
        std::vector<std::string> streams;
    };
    const Case cases[] = {
        {1, 4, "flv", {"video:h264", "audio:mp3"}},
        {7, 3, "ts", {"video:h264", "audio:aac"}},
    };
    const Media& media = GetMedia();
    for (const Case& c : cases) {
        MUXER_PARAM p{8, c.audioType, 320, 240, 44100, 2, 128000, 2};
        MemMuxerPtr m(MediaCodec_MuxerMem(c.container, &p));
        ASSERT_TRUE(m);
        uint8_t* b = reinterpret_cast<uint8_t*>(1);
        ASSERT_TRUE(m->BeginWriteBuf());
        EXPECT_EQ(m->GetWriteBuf(b), 0);
        EXPECT_EQ(b, nullptr);
        // Between taking a buffer and opening the next nothing is written.
        EXPECT_FALSE(m->WriteHeader());
        EXPECT_FALSE(m->WriteFrame(media.h264[0].data.data(), int(media.h264[0].data.size()), 1, 0));

        std::string file;
        ASSERT_TRUE(m->BeginWriteBuf());
        ASSERT_TRUE(m->WriteHeader());
        int n = m->GetWriteBuf(b);
        // The header alone; MPEG-TS writes its tables with the first packet.
        if (c.container == 1) {
            ASSERT_GT(n, 0);
        }
        if (n > 0)
            file.append(reinterpret_cast<char*>(b), size_t(n));
        m->FreeWriteBuf(b);
        ASSERT_TRUE(m->BeginWriteBuf());
        MemWriter w{m.get(), &file};
        Interleave(w, c.audioType == 3 ? media.aac : media.mp3, 100000);
        ASSERT_TRUE(m->WriteTrailer());
        w.Take();
        std::string path = mctest::WorkDir() + "/mem_muxed." + c.ext;
        kvtest::WriteFile(path, file);
        EXPECT_EQ(avtest::ProbeStreams(path), c.streams) << path;
        EXPECT_NEAR(avtest::ProbeDuration(path), 2.0, 0.15) << path;
    }
}

TEST_F(ContainerTest, GivenTheTimeLine_ThenFirstPtsIsOneAndPtsRiseStrictly) {
    // FLV keeps milliseconds, so the demuxer gives back what was stamped.
    const Media& media = GetMedia();
    std::string path = mctest::WorkDir() + "/timeline.flv";
    MUXER_PARAM p{8, -1, 320, 240, 0, 0, 0, 0};
    FileMuxerPtr m(MediaCodec_MuxerFile(1, &p, path.c_str()));
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->WriteHeader());
    const int64_t times[] = {7000, 7000, 7040, 7030, 7120};
    for (size_t i = 0; i < 5; ++i)
        ASSERT_TRUE(m->WriteFrame(media.h264[i].data.data(), int(media.h264[i].data.size()), media.h264[i].key, times[i]));
    ASSERT_TRUE(m->WriteTrailer());
    std::vector<int64_t> pts;
    for (const auto& pk : avtest::Demux(path))
        pts.push_back(pk.pts);
    EXPECT_EQ(pts, (std::vector<int64_t>{1, 2, 40, 41, 120}));
}

TEST_F(ContainerTest, GivenRealMp3Frames_WhenChunksHoldSeveral_ThenEveryFrameArrivesWhole) {
    // 32 kbit/s at 44100 Hz: frames of 104 and 105 bytes, 26 ms apart.
    std::string src = avtest::MakeSine("mux_mp3_32k.mp3", 44100, 1, 2.0,
                                       {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0"});
    std::vector<avtest::Packet> frames = avtest::Demux(src);
    ASSERT_GT(frames.size(), 30u);
    for (int memory = 0; memory < 2; ++memory) {
        std::string path = mctest::WorkDir() + "/mp3chunks_" + std::to_string(memory) + ".flv";
        MUXER_PARAM p{0, 4, 0, 0, 44100, 1, 32000, 0};
        std::string file;
        FileMuxerPtr fm;
        MemMuxerPtr mm;
        if (memory) {
            mm.reset(MediaCodec_MuxerMem(1, &p));
            ASSERT_TRUE(mm && mm->BeginWriteBuf() && mm->WriteHeader());
        } else {
            fm.reset(MediaCodec_MuxerFile(1, &p, path.c_str()));
            ASSERT_TRUE(fm);
            EXPECT_FALSE(fm->WriteFrame(frames[0].data.data(), 10, 1, 0));  // no video stream
            ASSERT_TRUE(fm->WriteHeader());
        }
        // Three frames per chunk, stamped with the first frame's time.
        size_t written = 0;
        for (size_t i = 0; i + 3 <= frames.size(); i += 3, written += 3) {
            std::vector<uint8_t> chunk;
            for (size_t k = i; k < i + 3; ++k)
                chunk.insert(chunk.end(), frames[k].data.begin(), frames[k].data.end());
            int64_t t = 1000 + int64_t(i) * 26;
            ASSERT_TRUE(memory ? mm->WriteSound(chunk.data(), int(chunk.size()), t)
                               : fm->WriteSound(chunk.data(), int(chunk.size()), t));
        }
        if (memory) {
            ASSERT_TRUE(mm->WriteTrailer());
            uint8_t* b = nullptr;
            int n = mm->GetWriteBuf(b);
            file.assign(reinterpret_cast<char*>(b), size_t(n));
            mm->FreeWriteBuf(b);
            kvtest::WriteFile(path, file);
        } else {
            ASSERT_TRUE(fm->WriteTrailer());
        }
        std::vector<avtest::Packet> back = avtest::Demux(path);
        ASSERT_EQ(back.size(), written) << path;
        for (size_t i = 0; i < written; ++i) {
            EXPECT_EQ(back[i].data, frames[i].data) << path << " frame " << i;
            EXPECT_EQ(back[i].pts, i == 0 ? 1 : int64_t(i) * 26) << path << " frame " << i;
        }
    }
}

TEST_F(ContainerTest, GivenBadRequests_ThenMuxersRefuseWithoutHarm) {
    const Media& media = GetMedia();
    const auto& f = media.h264[0];
    MUXER_PARAM p{8, 3, 320, 240, 44100, 2, 128000, 2};
    std::string path = mctest::WorkDir() + "/bad.ts";
    for (int container : {0, 8, -1})
        EXPECT_EQ(MediaCodec_MuxerFile(container, &p, path.c_str()), nullptr);
    EXPECT_EQ(MediaCodec_MuxerFile(7, &p, nullptr), nullptr);
    EXPECT_EQ(MediaCodec_MuxerMem(9, &p), nullptr);
    MUXER_PARAM mp3NoRate{8, 4, 320, 240, 0, 2, 128000, 2};
    EXPECT_EQ(MediaCodec_MuxerFile(2, &mp3NoRate, path.c_str()), nullptr);
    EXPECT_EQ(MediaCodec_MuxerMem(1, &mp3NoRate), nullptr);

    // Nothing goes out before the header, nor after the trailer.
    FileMuxerPtr m(MediaCodec_MuxerFile(7, &p, path.c_str()));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->WriteFrame(f.data.data(), int(f.data.size()), 1, 0));
    EXPECT_FALSE(m->WriteSound(media.aac[0].data.data(), int(media.aac[0].data.size()), 0));
    EXPECT_FALSE(m->WriteTrailer());
    ASSERT_TRUE(m->WriteHeader());
    EXPECT_FALSE(m->WriteHeader());
    EXPECT_FALSE(m->WriteFrame(f.data.data(), 0, 1, 0));
    EXPECT_FALSE(m->WriteSound(nullptr, 0, 0));
    ASSERT_TRUE(m->WriteFrame(f.data.data(), int(f.data.size()), 1, 0));
    ASSERT_TRUE(m->WriteTrailer());
    EXPECT_FALSE(m->WriteFrame(f.data.data(), int(f.data.size()), 1, 40));

    // A muxer without audio, a file that cannot be made, a container that
    // refuses the codec, a muxer deleted without a trailer.
    MUXER_PARAM videoOnly{8, 20, 320, 240, 0, 0, 0, 0};
    FileMuxerPtr v(MediaCodec_MuxerFile(7, &videoOnly, path.c_str()));
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->WriteSound(f.data.data(), 10, 0));
    FileMuxerPtr missing(MediaCodec_MuxerFile(7, &p, "/nonexistent-dir/x.ts"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->WriteHeader());
    std::string webm = mctest::WorkDir() + "/bad.webm";
    FileMuxerPtr w(MediaCodec_MuxerFile(3, &p, webm.c_str()));
    if (w) {
        EXPECT_FALSE(w->WriteHeader());
    }
    FileMuxerPtr open(MediaCodec_MuxerFile(7, &p, path.c_str()));
    ASSERT_TRUE(open && open->WriteHeader());
    open.reset();
}

TEST_F(ContainerTest, GivenEveryContainer_WhenDemuxed_ThenStreamsTimesAndStartCodesAreRight) {
    std::string h264mp4 = mctest::WorkDir() + "/demux_av.mp4";
    mctest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                    "sine=sample_rate=44100:duration=1", "-frames:v", "25", "-c:v", "libx264", "-bf", "0", "-c:a",
                    "aac", h264mp4});
    struct Case {
        std::string path;
        std::vector<int> types;       // stream types in order
        std::vector<int> codecs;      // codec type ids in order
        int64_t videoStep;            // ms between video packets, 0: no video
    };
    std::vector<Case> cases = {
        {h264mp4, {1, 2}, {8, 3}, 40},
        {mctest::MakeClip("demux.ts", "320x240", 25, {"-c:v", "libx264", "-bf", "0"}), {1}, {8}, 40},
        {mctest::MakeClip("demux.mkv", "320x240", 25, {"-c:v", "libx264", "-bf", "0"}), {1}, {8}, 40},
        {mctest::MakeClip("demux.flv", "320x240", 25, {"-c:v", "libx264", "-bf", "0"}), {1}, {8}, 40},
        {mctest::MakeClip("demux_raw.h264", "320x240", 25, {"-c:v", "libx264", "-bf", "0", "-f", "h264"}), {1}, {8}, 0},
        {mctest::MakeClip("demux_raw.h265", "320x240", 10, {"-c:v", "libx265", "-bf", "0", "-f", "hevc"}), {1}, {9}, 0},
        {mctest::MakeClip("demux_mpeg4.avi", "320x240", 10, {"-c:v", "mpeg4"}), {1}, {4}, 40},
        {avtest::MakeSine("demux.wav", 8000, 1, 1.0, {"-ar", "8000"}), {2}, {103}, 0},
        {avtest::MakeSine("demux_mulaw.wav", 8000, 1, 1.0, {"-ar", "8000", "-c:a", "pcm_mulaw"}), {2}, {100}, 0},
        {avtest::MakeSine("dec_g726_32.wav", 8000, 1, 1.0, {"-ar", "8000", "-c:a", "g726", "-b:a", "32k"}), {2}, {-1}, 0},
        {avtest::MakeSine("dec_mp3.mp3", 44100, 2, 1.0, {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}), {2}, {4}, 0},
        {avtest::MakeSine("dec_aac.aac", 44100, 2, 1.0, {"-ar", "44100", "-c:a", "aac", "-b:a", "128k"}), {2}, {3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::unique_ptr<CDemuxerFileBase> d(MediaCodec_DemuxerFile(0));
        ASSERT_TRUE(d->Open(c.path.c_str(), nullptr));
        ASSERT_EQ(d->GetStreamCount(), int(c.types.size()));
        for (int i = 0; i < d->GetStreamCount(); ++i) {
            ASSERT_EQ(d->GetStreamType(i), c.types[i]);
            int codec = -2;
            AUDIO_FORMAT f{};
            if (c.types[i] == 1) {
                EXPECT_TRUE(d->GetVideoStreamInfo(i, &codec));
                EXPECT_FALSE(d->GetAudioStreamInfo(i, &codec, &f));
            } else {
                EXPECT_TRUE(d->GetAudioStreamInfo(i, &codec, &f));
                EXPECT_GT(f.sampleRate, 0u);
                EXPECT_GT(f.channels, 0u);
                EXPECT_NE(f.sampleFormat, 0u);
            }
            EXPECT_EQ(codec, c.codecs[i]);
        }
        EXPECT_TRUE(d->ReadNextFrame());  // without a callback
        d->Close();
        EXPECT_FALSE(d->IsOpen());

        std::vector<avtest::Packet> packets = avtest::Demux(c.path);
        ASSERT_FALSE(packets.empty());
        std::vector<int64_t> videoPts;
        for (const auto& p : packets) {
            if (c.types[p.stream] != 1)
                continue;
            if (c.codecs[p.stream] == 8 || c.codecs[p.stream] == 9) {
                // Annex B: a start code before the first NAL unit.
                bool four = p.data.size() > 4 && p.data[0] == 0 && p.data[1] == 0 && p.data[2] == 0 && p.data[3] == 1;
                bool three = p.data.size() > 3 && p.data[0] == 0 && p.data[1] == 0 && p.data[2] == 1;
                EXPECT_TRUE(four || three);
            }
            videoPts.push_back(p.pts);
        }
        if (c.videoStep) {
            ASSERT_GE(videoPts.size(), 3u);
            EXPECT_TRUE(packets[0].key || c.types[packets[0].stream] == 2);
            EXPECT_EQ(videoPts[2] - videoPts[1], c.videoStep);
        }
    }
}

TEST_F(ContainerTest, GivenBadFiles_WhenDemuxed_ThenOpenOrReadFailsCleanly) {
    std::unique_ptr<CDemuxerFileBase> d(MediaCodec_DemuxerFile(0));
    EXPECT_FALSE(d->Open(nullptr, nullptr));
    EXPECT_FALSE(d->Open((mctest::WorkDir() + "/missing.mp4").c_str(), nullptr));
    EXPECT_FALSE(d->IsOpen());
    EXPECT_FALSE(d->ReadNextFrame());
    EXPECT_EQ(d->GetStreamType(5), 0);
    int codec = 0;
    EXPECT_FALSE(d->GetVideoStreamInfo(-1, &codec));

    std::string junk(4096, '\0');
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = char(i * 131 + 7);
    std::string junkPath = mctest::WorkDir() + "/junk.bin";
    kvtest::WriteFile(junkPath, junk);
    EXPECT_FALSE(d->Open(junkPath.c_str(), nullptr));

    // Truncated and corrupted halves of a real MP4: open may work or not,
    // reading ends without a crash.
    std::string mp4 = kvtest::ReadFile(mctest::MakeClip("demux.mp4", "320x240", 25, {"-c:v", "libx264", "-bf", "0", "-movflags", "+faststart"}));
    std::string cut = mp4.substr(0, mp4.size() / 2);
    std::string flipped = mp4;
    for (size_t i = flipped.size() / 3; i < flipped.size(); i += 97)
        flipped[i] = char(flipped[i] ^ 0x5a);
    for (const std::string* bytes : {&cut, &flipped}) {
        std::string path = mctest::WorkDir() + "/damaged.mp4";
        kvtest::WriteFile(path, *bytes);
        if (d->Open(path.c_str(), nullptr)) {
            int n = 0;
            while (d->ReadNextFrame() && n < 1000)
                ++n;
            EXPECT_LT(n, 1000);
        }
        d->Close();
    }
}

}  // namespace
