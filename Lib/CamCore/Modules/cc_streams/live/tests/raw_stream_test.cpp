// Raw pictures: the size rule, the frame pool, the raw picture ring and the
// raw media stream, fed directly and through a raw-capable source.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <mediacodec/media_codec.h>

#include "cc_streams/media_reader_raw.h"
#include "cc_streams/media_source_manager.h"
#include "cc_streams/media_stream_raw.h"
#include "cc_streams/stream_allocator.h"
#include "cc_streams/video_raw_stream.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

const utils::StreamId kId(utils::EntityId(Json::Value(1)));

// A picture not taken from a pool.
struct Picture : CFrameBufferBase {
    explicit Picture(int tag) : bytes(1, uint8_t(tag)) {}
    uint8_t* GetAddr() override { return bytes.data(); }
    const uint8_t* GetAddr() const override { return bytes.data(); }
    std::vector<uint8_t> bytes;
};
boost::shared_ptr<CFrameBufferBase> Pic(int tag) { return boost::make_shared<Picture>(tag); }
int Tag(const VideoRawStream::Position& p) { return p.GetPicture() ? p.GetPicture()->GetAddr()[0] : -1; }

VideoRawParams Params(int w, int h, uint32_t csp, int codec = 32000) {
    VideoRawParams p;
    p.codec = codec;
    p.width = w;
    p.height = h;
    p.csp = csp;
    return p;
}

struct RawTest : ::testing::Test {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;

    std::unique_ptr<MediaStreamRaw> Make(utils::MediaCircularBuffer::Limits limits = {1 << 20, 5}) {
        MediaStream::InitParams p;
        p.key = StreamKey(kId, STREAM_QUALITY_HIGH);
        return std::unique_ptr<MediaStreamRaw>(
            new MediaStreamRaw(p, allocator.GetDispatcherBus(), VideoRawParams(), limits, false, bus));
    }
};

}  // namespace

TEST(RawFrameSizeTest, SizeRules) {
    struct Case {
        uint32_t csp, w, h;
        uint64_t size;
    } cases[] = {
        {RAW_CSP_I420, 640, 480, 640 * 480 + 640 * 240},
        {RAW_CSP_YV12, 641, 481, 641 * 481 + 640 * 240},
        {RAW_CSP_YUY2, 641, 481, 641 * 481 * 2},
        {RAW_CSP_BGR24, 641, 481, 641 * 481 * 3},
        {RAW_CSP_RGB24, 2, 2, 12},
        {RAW_CSP_BGRA, 4096, 4096, uint64_t(4096) * 4096 * 4},  // 64 MiB: no 32-bit wrap needed here
        {RAW_CSP_NV12, 640, 480, 0},
        {0, 640, 480, 0},
        {RAW_CSP_I420, 0, 480, 0},
        {RAW_CSP_BGRA, 4097, 16, 0},      // beyond the cap
        {RAW_CSP_BGRA, 65536, 65536, 0},  // would wrap 32 bits to 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, RawFrameSize(c.csp, c.w, c.h)) << c.csp << " " << c.w << "x" << c.h;
}

TEST_F(RawTest, RingPositionsAndSessions) {
    VideoRawStream ring(allocator.GetDispatcherBus(), "ring", Params(0, 0, 0));
    VideoRawStream::Position pos;
    EXPECT_EQ(32000, pos.GetData().codec);
    EXPECT_EQ(0, pos.GetData().width);
    EXPECT_EQ(NoFrame, ring.Update(pos, false));  // attached at the end of an empty ring
    EXPECT_FALSE(ring.FreeBuffer());

    // Fresh positions on a filled ring; ten pictures keep 3..10.
    for (int i = 1; i <= 10; ++i) ring.WriteVideoFrame(Pic(i), nullptr);
    EXPECT_EQ(NewSession, ring.ReadNextFrame(pos, false));
    EXPECT_EQ(3, Tag(pos));
    VideoRawStream::Position fresh;
    EXPECT_EQ(InvalidPosition, ring.ReadNextFrame(fresh, false));
    EXPECT_EQ(NewSession, ring.Update(fresh, true));  // processed variant = the picture itself
    EXPECT_EQ(3, Tag(fresh));
    EXPECT_EQ(Moved, ring.ReadNextFrame(fresh, false));
    EXPECT_EQ(4, Tag(fresh));
    EXPECT_NE(0, fresh.GetData().writeTime);

    // A position that fell behind continues with the oldest held picture.
    for (int i = 11; i <= 20; ++i) ring.WriteVideoFrame(Pic(i), nullptr);
    EXPECT_EQ(Moved, ring.ReadNextFrame(fresh, false));
    EXPECT_EQ(13, Tag(fresh));

    // Codec alone is no change; a size is, and empties the ring.
    const uint32_t s = ring.GetSession();
    EXPECT_FALSE(ring.SetVideoParameters(Params(0, 0, 0, 8)));
    EXPECT_EQ(32000, ring.GetVideoParams().codec);
    EXPECT_TRUE(ring.SetVideoParameters(Params(2, 2, RAW_CSP_BGRA)));
    EXPECT_EQ(s + 1, ring.GetSession());
    EXPECT_EQ(NoFrame, ring.ReadNextFrame(fresh, false));
    auto processed = Pic(99);
    ring.WriteVideoFrame(Pic(21), processed);
    EXPECT_EQ(NewSession, ring.ReadNextFrame(fresh, true));
    EXPECT_EQ(99, Tag(fresh));
    EXPECT_EQ(2, fresh.GetData().width);  // the picture was stamped
    EXPECT_EQ(RAW_CSP_BGRA, fresh.GetData().csp);

    // Clear keeps the session; FreeBuffer drops the oldest.
    ring.Clear();
    ring.WriteVideoFrame(Pic(22), nullptr);
    ring.WriteVideoFrame(Pic(23), nullptr);
    EXPECT_TRUE(ring.FreeBuffer());
    EXPECT_EQ(Moved, ring.ReadNextFrame(fresh, false));
    EXPECT_EQ(23, Tag(fresh));
    ring.ForceUpdateSession();
    ring.WriteVideoFrame(Pic(24), nullptr);
    EXPECT_EQ(NewSession, ring.ReadNextFrame(fresh, false));
}

// A keeper (the encoder of a recording) that falls behind reads every
// picture the ring holds for it, within the time and byte bounds; a reader
// beside it sees the 8 newest and counts what it skipped. The pictures kept
// go once the keeper has read them or leaves.
TEST_F(RawTest, KeepersFindEveryPictureWithinTheBoundsAndOthersTheNewestEight) {
    struct Case {
        const char* name;
        int side;          // of the RGB24 pictures
        int64_t stepMs;    // between two pictures' write times
        int written;       // while neither reader reads
        uint64_t keeperSkips;
    };
    const uint64_t big = RawFrameSize(RAW_CSP_RGB24, 1000, 1000);
    // Fifty pictures this far apart span more than is kept for a keeper.
    const int64_t kStepMs = VideoRawStream::kKeepMs / 30;
    const std::vector<Case> cases = {
        {"behind by 50 small pictures in half a second", 16, 10, 50, 0},
        {"behind by more time than kept", 16, kStepMs, 50, 50 - 1 - VideoRawStream::kKeepMs / kStepMs},
        {"behind by more bytes than kept", 1000, 10, 50, 50 - VideoRawStream::kKeepBytes / big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRawStream ring(allocator.GetDispatcherBus(), "ring", Params(c.side, c.side, RAW_CSP_RGB24));
        VideoRawStream::Position kept, other;
        const uint64_t keeper = ring.AddKeeper();
        auto write = [&](int tag) {
            auto p = Pic(tag);
            p->writeTime = 1000000 + tag * c.stepMs;
            ring.WriteVideoFrame(p, nullptr);
        };
        write(0);
        ASSERT_EQ(NewSession, ring.Update(kept, false, keeper));
        ASSERT_EQ(NewSession, ring.Update(other, false));
        for (int i = 1; i <= c.written; ++i) write(i);

        std::vector<int> tags;
        while (ring.ReadNextFrame(kept, false, keeper) != NoFrame) tags.push_back(Tag(kept));
        EXPECT_EQ(c.keeperSkips, kept.Skipped());
        ASSERT_EQ(size_t(c.written) - c.keeperSkips, tags.size());
        for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(int(c.keeperSkips + 1 + i), tags[i]);

        EXPECT_EQ(Moved, ring.ReadNextFrame(other, false));
        EXPECT_EQ(c.written - 7, Tag(other));
        EXPECT_EQ(uint64_t(c.written - 8), other.Skipped());

        // Read to the end, the keeper holds back only what it has not read.
        write(c.written + 1);
        EXPECT_EQ(8u, ring.GetFrameCount());
        for (int i = 0; i < 20; ++i) write(c.written + 2 + i);
        EXPECT_EQ(21u, ring.GetFrameCount());
        ring.RemoveKeeper(keeper);
        EXPECT_EQ(8u, ring.GetFrameCount());
    }
}

// A keeper is held up while its unread pictures are more than 8 and were
// written over more than kHeldUpMs, and the process knows while any keeper
// of any ring is: until it reads on, goes, or its ring is gone or starts a
// new session.
TEST_F(RawTest, KeepersHeldUpAreKnownToTheWholeProcess) {
    const VideoRawParams params = Params(16, 16, RAW_CSP_RGB24);
    int tag = 0;
    std::map<const VideoRawStream*, int64_t> clocks;  // each ring's last write time
    auto write = [&](VideoRawStream& ring, int n, int64_t stepMs = 200) {
        for (int i = 0; i < n; ++i) {
            auto p = Pic(++tag);
            int64_t& clock = clocks.emplace(&ring, 1000000).first->second;
            p->writeTime = clock += stepMs;
            ring.WriteVideoFrame(p, nullptr);
        }
    };
    ASSERT_FALSE(VideoRawStream::KeepersHeldUp());
    VideoRawStream a(allocator.GetDispatcherBus(), "a", params);
    const uint64_t keeperA = a.AddKeeper();
    write(a, 20);
    EXPECT_FALSE(VideoRawStream::KeepersHeldUp()) << "a keeper needs nothing before its first read";
    VideoRawStream::Position posA;
    ASSERT_EQ(NewSession, a.Update(posA, false, keeperA));
    while (a.ReadNextFrame(posA, false, keeperA) != NoFrame) {
    }
    write(a, 20, 10);
    EXPECT_FALSE(VideoRawStream::KeepersHeldUp()) << "20 unread written within 200 ms";
    while (a.ReadNextFrame(posA, false, keeperA) != NoFrame) {
    }
    write(a, int(VideoRawStream::kCapacity));
    EXPECT_FALSE(VideoRawStream::KeepersHeldUp()) << "8 unread";
    write(a, 1);
    EXPECT_TRUE(VideoRawStream::KeepersHeldUp()) << "9 unread over 1.8 s";

    auto b = std::make_unique<VideoRawStream>(allocator.GetDispatcherBus(), "b", params);
    const uint64_t keeperB = b->AddKeeper();
    write(*b, 1);
    VideoRawStream::Position posB;
    ASSERT_EQ(NewSession, b->Update(posB, false, keeperB));
    write(*b, 20);
    EXPECT_EQ(Moved, a.ReadNextFrame(posA, false, keeperA));
    EXPECT_TRUE(VideoRawStream::KeepersHeldUp()) << "a's keeper has 8 unread, b's 20";
    b.reset();
    EXPECT_FALSE(VideoRawStream::KeepersHeldUp()) << "b is gone";

    write(a, 1);
    EXPECT_TRUE(VideoRawStream::KeepersHeldUp());
    a.RemoveKeeper(keeperA);
    EXPECT_FALSE(VideoRawStream::KeepersHeldUp()) << "the keeper went";

    const uint64_t again = a.AddKeeper();
    VideoRawStream::Position posAgain;
    ASSERT_EQ(NewSession, a.Update(posAgain, false, again));
    write(a, 20);
    EXPECT_TRUE(VideoRawStream::KeepersHeldUp());
    a.SetVideoParameters(Params(32, 32, RAW_CSP_RGB24));
    EXPECT_FALSE(VideoRawStream::KeepersHeldUp()) << "a new session dropped what the keeper had not read";
}

// A reader that skipped pictures says so, with the count: a keeper's skip
// (a recording lost pictures) is an error, anyone else's a warning.
// The reader keeps the count of what it skipped.
TEST_F(RawTest, ReadersThatSkipSaySoAndAKeepersSkipIsAnError) {
    struct Case {
        const char* name;
        bool keeper;
        int64_t stepMs;
        orvlog::Severity severity;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"viewer", false, 10, orvlog::Warning,
         "viewer: fell behind the pictures and skipped 42 (more than 8 pictures behind)"},
        {"recording", true, VideoRawStream::kKeepMs / 30, orvlog::Error,
         "recording: fell behind the pictures and skipped " + std::to_string(50 - 1 - 30) +
             " (more than " + std::to_string(VideoRawStream::kKeepMs) + " ms behind)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::LogCapture log({"stream"});
        auto ring = std::make_shared<VideoRawStream>(allocator.GetDispatcherBus(), "ring", Params(16, 16, RAW_CSP_RGB24));
        MediaReaderRawVideo reader(ring, false, nullptr, nullptr, c.name, c.keeper);
        auto write = [&](int tag) {
            auto p = Pic(tag);
            p->writeTime = 1000000 + tag * c.stepMs;
            ring->WriteVideoFrame(p, nullptr);
        };
        write(0);
        VideoRawStream::Position position;
        ASSERT_EQ(NewSession, reader.UpdatePosition(position, utils::BufferOffsetMs(0)));
        for (int i = 1; i <= 50; ++i) write(i);
        ASSERT_EQ(Moved, reader.NextPosition(position));
        const std::vector<std::string> lines = log.Lines(c.severity);
        ASSERT_EQ(1u, lines.size()) << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(c.line, lines[0]);
        // The count a converter reports as the pictures it could not keep up with.
        EXPECT_EQ(position.Skipped(), reader.GetSkippedCount());
        EXPECT_GT(reader.GetSkippedCount(), 0u);
    }
}

// Every colour space at an even and an odd size: the picture goes through
// whole and stamped; one byte short is dropped; unknown layouts are refused.
TEST_F(RawTest, PicturesInEveryColourSpace) {
    kvtest::LogCapture log({"stream"});
    auto s = Make();
    st::BusRecorder info(bus, "orv.stream.");
    for (uint32_t csp : {RAW_CSP_I420, RAW_CSP_YUY2, RAW_CSP_BGR24, RAW_CSP_BGRA}) {
        for (auto wh : {std::make_pair(640u, 480u), std::make_pair(641u, 481u)}) {
            SCOPED_TRACE(std::to_string(csp) + " " + std::to_string(wh.first) + "x" + std::to_string(wh.second));
            s->SetVideoStreamParams(wh.first, wh.second, csp);
            const uint64_t size = RawFrameSize(csp, wh.first, wh.second);
            ASSERT_EQ(size, s->GetFrameSize());
            std::vector<uint8_t> bytes(size);
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + csp);
            VideoRawStream::Position pos;
            auto ring = s->GetVideoRawStream();
            EXPECT_EQ(NoFrame, ring->Update(pos, false));
            EXPECT_FALSE(s->WriteVideoFrame(bytes.data(), bytes.size() - 1, 1000));
            EXPECT_TRUE(s->WriteVideoFrame(bytes.data(), bytes.size(), 1000));
            ASSERT_EQ(NewSession, ring->ReadNextFrame(pos, false));
            EXPECT_EQ(0, std::memcmp(bytes.data(), pos.GetPicture()->GetAddr(), size));
            EXPECT_EQ(int(wh.first), pos.GetData().width);
            EXPECT_EQ(int(wh.second), pos.GetData().height);
            EXPECT_EQ(csp, pos.GetData().csp);
            EXPECT_EQ(NoFrame, ring->ReadNextFrame(pos, false));  // the short one never got in
            EXPECT_EQ(int(wh.first), s->GetVideoParams().width);
        }
    }
    // One line a minute says so; every short picture is counted.
    EXPECT_TRUE(log.Contains("picture of 460799 bytes dropped"));  // 640x480 I420, one short
    EXPECT_EQ(1u, log.Count("bytes dropped"));
    EXPECT_EQ(8u, s->GetDroppedFrames());
    EXPECT_TRUE(log.Contains("raw frame len = 450 KByte"));  // 640x480 I420

    // NV12 and oversized pictures have no layout: taken as parameters, pictures dropped.
    for (auto bad : {std::make_tuple(640u, 480u, uint32_t(RAW_CSP_NV12)), std::make_tuple(5000u, 480u, uint32_t(RAW_CSP_I420)),
                     std::make_tuple(0u, 0u, uint32_t(RAW_CSP_I420))}) {
        s->SetVideoStreamParams(std::get<0>(bad), std::get<1>(bad), std::get<2>(bad));
        EXPECT_EQ(0u, s->GetFrameSize());
        std::vector<uint8_t> bytes(1 << 20);
        EXPECT_FALSE(s->WriteVideoFrame(bytes.data(), bytes.size(), 1000));
        s->WriteVideoFrame(bytes.data(), 1000);
    }
    EXPECT_TRUE(log.Contains("WriteVideoFrame: frame pool is out of frames!"));

    // Same parameters twice: nothing is published again.
    // The bus delivers in order: once 320x240 is seen, every earlier change has arrived.
    s->SetVideoStreamParams(320, 240, RAW_CSP_I420);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const auto types = info.Types();
        return !types.empty() && info.Last(types.back())["data"]["width"].asInt() == 320;
    }));
    const size_t published = info.Types().size();
    s->SetVideoStreamParams(320, 240, RAW_CSP_I420);
    EXPECT_EQ(320 * 240 + 320 * 120, int(s->GetFrameSize()));
    EXPECT_EQ(published, info.Types().size());
}

TEST_F(RawTest, PoolRecyclesThroughTheRing) {
    kvtest::LogCapture log({"stream"});
    auto s = Make({0, 0});
    s->SetVideoStreamParams(64, 48, RAW_CSP_BGR24);
    std::vector<uint8_t> bytes(64 * 48 * 3, 1);
    auto ring = s->GetVideoRawStream();

    // Nobody reading: the ninth write drops the oldest and reuses its block.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(s->WriteVideoFrame(bytes.data(), bytes.size(), 1000 + i));
    EXPECT_EQ(8u, ring->GetFrameCount());
    EXPECT_FALSE(log.Contains("out of frames"));

    // Every block held outside the ring: the ring gives its pictures up,
    // nothing comes back, the picture is dropped.
    std::vector<boost::shared_ptr<CFrameBufferBase>> held;
    VideoRawStream::Position pos;
    ring->Update(pos, false);
    for (int i = 0; i < 10000 && !log.Contains("out of frames"); ++i) {
        do held.push_back(pos.GetPicture());
        while (ring->ReadNextFrame(pos, false) != NoFrame);
        s->WriteVideoFrame(bytes.data(), 2000 + i);
        ring->ReadNextFrame(pos, false);
    }
    pos = VideoRawStream::Position();
    EXPECT_TRUE(log.Contains("WriteVideoFrame: frame pool is out of frames!"));
    EXPECT_EQ(0u, ring->GetFrameCount());

    // Held across a size change: freed, not returned; writes go on at the new size.
    s->SetVideoStreamParams(32, 24, RAW_CSP_BGR24);
    held.clear();
    std::vector<uint8_t> small(32 * 24 * 3, 2);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(s->WriteVideoFrame(small.data(), small.size(), 3000 + i));
    ring->Update(pos, false);
    EXPECT_EQ(32u, pos.GetPicture()->width);

    // A picture that outlives its stream is released without harm.
    auto last = pos.GetPicture();
    pos = VideoRawStream::Position();
    ring.reset();
    s.reset();
    last.reset();

    // Without audio limits audio is dropped and reported as written.
    auto quiet = Make({0, 0});
    uint8_t a[4] = {};
    EXPECT_TRUE(quiet->WriteAudioFrame(a, 4, 1));
    EXPECT_EQ(-1, quiet->GetAudioParams().codec);
    EXPECT_EQ(0u, quiet->GetAudioParams().sampleRate);
    EXPECT_FALSE(quiet->GetVideoEncodedStream());
}

// A raw-capable source gets a raw stream; a packet shorter than the picture
// it claims is dropped by the stream instead of being read past its end.
TEST_F(RawTest, RawSourceThroughTheSourceManager) {
    kvtest::LogCapture log({"stream"});
    auto fake = boost::make_shared<st::FakeProtocol>();
    auto protocols = std::make_shared<device_db::ProtocolManager>();
    protocols->AddProtocol(fake);
    MediaSourceManager sources(bus, protocols, nullptr);
    MediaStreamSettings settings;
    settings.key = StreamKey(kId, STREAM_QUALITY_HIGH);
    MediaSourceSettings src;
    src.primary.url = "fake://raw";
    auto w = sources.AddStreamWithSource(settings, src);
    ASSERT_TRUE(w);
    auto raw = std::dynamic_pointer_cast<MediaStreamRaw>(w->GetStream());
    ASSERT_TRUE(raw);
    EXPECT_EQ("MSR[s#65536.q#h]", raw->GetStreamName());
    EXPECT_TRUE(raw->GetAudioStream());  // camera streams always get an audio buffer

    auto client = raw->AddClient();
    w->Start();  // what the device control does for the first client
    auto source = fake->Get("fake://raw");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return source->Running(); }));
    device_db::media::StreamParams p;
    p.raw_video = VideoRawParams();
    p.raw_video->width = 641;
    p.raw_video->height = 481;
    p.raw_video->csp = RAW_CSP_YUY2;
    source->Params(p);
    VideoRawStream::Position pos;
    auto ring = raw->GetVideoRawStream();
    ring->Update(pos, false);
    source->Video(st::Bytes(641 * 481 * 2 - 2, 5), true, 1000);
    EXPECT_TRUE(log.Contains("WriteVideoFrame: picture of 616640 bytes dropped"));
    source->Video(st::Bytes(641 * 481 * 2, 5), true, 1040);
    ASSERT_EQ(NewSession, ring->ReadNextFrame(pos, false));
    EXPECT_EQ(641u, pos.GetPicture()->width);
    EXPECT_EQ(NoFrame, ring->ReadNextFrame(pos, false));
    w->Stop();
}

namespace {

// One colour over a whole picture in the layout the converters read: 4:2:0
// with chroma planes of ceil(w / 2) x ceil(h / 2), YUY2 rows of w x 2 bytes.
std::vector<uint8_t> Uniform(uint32_t csp, uint32_t w, uint32_t h, uint8_t y, uint8_t u, uint8_t v) {
    if (csp == RAW_CSP_YUY2) {
        std::vector<uint8_t> p(size_t(w) * h * 2);
        for (size_t i = 0; i < p.size(); ++i) {
            const size_t c = i % (size_t(w) * 2);  // a row starts on a Y0 U Y1 V pair
            p[i] = c % 2 == 0 ? y : (c / 2) % 2 == 0 ? u : v;
        }
        return p;
    }
    const size_t luma = size_t(w) * h, chroma = size_t((w + 1) / 2) * ((h + 1) / 2);
    std::vector<uint8_t> p(luma + 2 * chroma, y);
    std::fill(p.begin() + luma, p.begin() + luma + chroma, csp == RAW_CSP_YV12 ? v : u);
    std::fill(p.begin() + luma + chroma, p.end(), csp == RAW_CSP_YV12 ? u : v);
    return p;
}

}  // namespace

// Pictures of any size, odd sides and tiny ones included, go from a source
// through the stream's pool into a converter: the converter reads every plane
// inside the stream's block and sees the source's colour to the last row and
// column. A source that hands over only the size rule's bytes, where those
// are fewer than the whole picture, still converts without reading past the
// block (the missing chroma is neutral).
TEST_F(RawTest, PicturesOfAnySizeConvertWhole) {
    auto s = Make();
    auto ring = s->GetVideoRawStream();
    struct Case {
        uint32_t csp, w, h;
    } cases[] = {
        {RAW_CSP_I420, 640, 480},  // the reference colour
        {RAW_CSP_I420, 641, 480}, {RAW_CSP_I420, 640, 481}, {RAW_CSP_I420, 641, 481}, {RAW_CSP_YV12, 641, 481},
        {RAW_CSP_I420, 643, 483}, {RAW_CSP_I420, 1, 1},     {RAW_CSP_I420, 2, 2},     {RAW_CSP_I420, 5, 3},
        {RAW_CSP_YUY2, 641, 481}, {RAW_CSP_YUY2, 3, 2},
    };
    std::vector<uint8_t> reference;
    int64_t t = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.csp) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        s->SetVideoStreamParams(c.w, c.h, c.csp);
        std::vector<uint8_t> whole = Uniform(c.csp, c.w, c.h, 81, 90, 240);
        EXPECT_EQ(std::max<uint64_t>(whole.size(), RawFrameSize(c.csp, c.w, c.h)), RawFrameCapacity(c.csp, c.w, c.h));
        const size_t rule = RawFrameSize(c.csp, c.w, c.h);
        whole.resize(std::max(whole.size(), rule));  // the source always hands over at least the rule's bytes
        auto transform = MediaCodec_VideoTransform(c.csp, int(c.w), int(c.h), nullptr, RAW_CSP_RGB24, 16, 16);
        ASSERT_TRUE(transform);
        for (size_t handed : std::set<size_t>{whole.size(), rule}) {
            SCOPED_TRACE(handed);
            VideoRawStream::Position pos;
            ring->Update(pos, false);
            ASSERT_TRUE(s->WriteVideoFrame(whole.data(), handed, t += 40));
            const auto r = ring->ReadNextFrame(pos, false);
            ASSERT_TRUE(r == NewSession || r == Moved);
            CFrameBufferBase* out = transform->Transform(pos.GetPicture().get());
            ASSERT_NE(nullptr, out);
            if (handed < whole.size()) continue;
            const uint8_t* rgb = out->GetAddr();
            if (reference.empty()) reference.assign(rgb, rgb + 3);
            int worst = 0;
            for (size_t i = 0; i < 16 * 16 * 3; ++i) worst = std::max(worst, std::abs(int(rgb[i]) - int(reference[i % 3])));
            EXPECT_LE(worst, 2) << "first pixel " << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
        }
    }
}
