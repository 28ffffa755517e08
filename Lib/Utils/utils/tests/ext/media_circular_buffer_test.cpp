#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvtest/kvtest.h"
#include "kvtest/memory.h"
#include "utils/media_circular_buffer.h"

namespace {

using utils::BufferFrameTime;
using utils::BufferFrameTimeOrEarlier;
using utils::BufferOffsetMs;
using utils::FrameBlockPool;
using utils::MediaCircularBuffer;
typedef MediaCircularBuffer::Filter Filter;
typedef MediaCircularBuffer::MetaData MetaData;

const Filter kVideoKey = Filter().SetFrameType(MetaData::kVideo).SetKeyFrame(true);

boost::shared_ptr<MediaCircularBuffer> Ring(std::uint64_t hard, std::uint32_t soft) {
    MediaCircularBuffer::Limits l;
    l.hard = hard;
    l.soft = soft;
    return MediaCircularBuffer::Create(l);
}

bool WriteV(MediaCircularBuffer& r, std::int64_t t, bool key, std::size_t size = 10) {
    std::string bytes(size, static_cast<char>('a' + (t / 1000) % 26));
    // Write times are offset: a write time of 0 would mean "now".
    return r.WriteVideoFrame(bytes.data(), bytes.size(), t, key, t + 100000);
}

// Frame times still in the ring, oldest first.
std::vector<std::int64_t> Times(MediaCircularBuffer& r) {
    std::vector<std::int64_t> out;
    MediaCircularBuffer::Reader rd = r.GetReaderByFrameTime(BufferFrameTime(-1000000));
    if (!rd.IsValid()) return out;
    out.push_back(rd.GetData().frameTime);
    while (rd.Next() == MediaCircularBuffer::Ready) out.push_back(rd.GetData().frameTime);
    return out;
}

TEST(MediaCircularBufferTest, GivenSmallHardLimit_WhenWriting_ThenOnlyFramesUpToTheMaximumFit) {
    boost::shared_ptr<MediaCircularBuffer> r = Ring(500, 10);
    EXPECT_EQ(r->GetBytesCapacity(), 1024u);  // a limit below 1 KiB counts as 1 KiB
    std::string big(1025, 'x');
    EXPECT_FALSE(r->WriteVideoFrame(big.data(), big.size(), 1, true, 1));
    EXPECT_EQ(r->GetFrameCount(), 0u);
    EXPECT_TRUE(r->WriteVideoFrame(big.data(), 1024, 1, true, 1));
    EXPECT_EQ(r->GetBytes(), 1024u);
    EXPECT_TRUE(r->WriteVideoFrame(big.data(), 600, 2, true, 2));  // evicts the first by size
    EXPECT_EQ(Times(*r), std::vector<std::int64_t>({2}));

    std::ostringstream os;
    os << BufferFrameTime(-5) << " " << BufferOffsetMs(7);
    EXPECT_EQ(os.str(), "-5 7");
}

TEST(MediaCircularBufferTest, GivenKeyFramesAtZeroAndFive_WhenTimeLimitPasses_ThenRingStartsAtNewestExpiredKey) {
    boost::shared_ptr<MediaCircularBuffer> r = Ring(1 << 20, 10);
    for (std::int64_t t = 0; t <= 10000; t += 1000) ASSERT_TRUE(WriteV(*r, t, t == 0 || t == 5000));
    for (std::int64_t t = 11000; t <= 14000; t += 1000) {
        ASSERT_TRUE(WriteV(*r, t, false));
        EXPECT_EQ(Times(*r).front(), 0);
    }
    ASSERT_TRUE(WriteV(*r, 15000, false));
    EXPECT_EQ(Times(*r).front(), 5000);
    EXPECT_EQ(r->GetBasePosition(), 5u);

    boost::shared_ptr<MediaCircularBuffer> audio = Ring(1 << 20, 10);
    for (std::int64_t t = 0; t <= 11000; t += 1000) ASSERT_TRUE(audio->WriteAudioFrame("aaaa", 4, t, t + 100000));
    EXPECT_EQ(Times(*audio).front(), 1000);  // the newest expired frame stays

    r->UpdateTimeLimit(3);
    EXPECT_EQ(r->GetTimeLimit(), 3u);
    ASSERT_TRUE(WriteV(*r, 16000, false));
    EXPECT_EQ(Times(*r).front(), 5000);  // 5000 is still the newest expired key frame
}

TEST(MediaCircularBufferTest, GivenReader_WhenFollowingTheWriter_ThenNoFrameReadyAndFilteredSteps) {
    boost::shared_ptr<MediaCircularBuffer> r = Ring(1 << 20, 100);
    EXPECT_FALSE(r->GetReaderByFrameTime(BufferFrameTime(0)).IsValid());
    EXPECT_FALSE(r->GetReaderByRelativeTime(BufferOffsetMs(0), kVideoKey).IsValid());
    WriteV(*r, 1000, true);
    WriteV(*r, 2000, false);
    MediaCircularBuffer::Reader rd = r->GetReaderByFrameTime(BufferFrameTime(1500));
    ASSERT_TRUE(rd.IsValid());
    EXPECT_EQ(rd.GetData().frameTime, 2000);
    EXPECT_EQ(rd.Next(), MediaCircularBuffer::NoFrame);
    EXPECT_EQ(rd.GetData().frameTime, 2000);
    r->WriteAudioFrame("au", 2, 2500, 102500);
    WriteV(*r, 3000, false);
    EXPECT_EQ(rd.Next(kVideoKey), MediaCircularBuffer::NoFrame);
    EXPECT_EQ(rd.GetPosition(), 1u);
    EXPECT_EQ(rd.Next(Filter().SetFrameType(MetaData::kVideo)), MediaCircularBuffer::Ready);
    EXPECT_EQ(rd.GetData().frameTime, 3000);
    WriteV(*r, 4000, true);
    EXPECT_EQ(rd.Next(kVideoKey), MediaCircularBuffer::Ready);
    EXPECT_EQ(rd.GetData().frameTime, 4000);
    EXPECT_TRUE(rd.GetData().key);

    // Relative placement: offset 0 finds the newest key frame; a long offset
    // finds the newest match written no later than that moment.
    EXPECT_EQ(r->GetReaderByRelativeTime(BufferOffsetMs(0), kVideoKey).GetData().frameTime, 4000);
    EXPECT_EQ(r->GetReaderByRelativeTime(BufferOffsetMs(1500), kVideoKey).GetData().frameTime, 1000);
    EXPECT_EQ(r->GetReaderByRelativeTime(BufferOffsetMs(1600), Filter()).GetData().frameTime, 2000);
    EXPECT_EQ(r->GetReaderByRelativeTime(BufferOffsetMs(9000), Filter().SetFrameType(MetaData::kAudio))
                  .GetData().frameTime,
              2500);

    boost::shared_ptr<MediaCircularBuffer> noKeys = Ring(1 << 20, 100);
    WriteV(*noKeys, 1, false);
    EXPECT_FALSE(noKeys->GetReaderByRelativeTime(BufferOffsetMs(0), kVideoKey).IsValid());
}

// A record reaching back to a point in time starts at the newest key frame
// (in the ring's order) stamped at or before it, even when a source's clock
// stepped back; before every key frame held, at the oldest.
TEST(MediaCircularBufferTest, GivenAPointInTime_ThenTheNewestKeyFrameStampedAtOrBeforeIt) {
    boost::shared_ptr<MediaCircularBuffer> r = Ring(1 << 20, 100);
    EXPECT_FALSE(r->GetReaderByFrameTimeOrEarlier(BufferFrameTimeOrEarlier(0), kVideoKey).IsValid());
    // Keys at 1000, 2000 and (a source's clock stepping back) 1500.
    for (std::int64_t t : {1000, 1200, 2000, 2200, 1500, 1700}) WriteV(*r, t, t % 1000 == 0 || t == 1500);
    r->WriteAudioFrame("au", 2, 900, 100900);
    const struct {
        std::int64_t at, start;
    } cases[] = {{500, 1000}, {1000, 1000}, {1499, 1000}, {1500, 1500}, {2000, 1500}, {9000, 1500}};
    for (const auto& c : cases) {
        const MediaCircularBuffer::Reader rd = r->GetReaderByFrameTimeOrEarlier(BufferFrameTimeOrEarlier(c.at), kVideoKey);
        ASSERT_TRUE(rd.IsValid()) << c.at;
        EXPECT_EQ(rd.GetData().frameTime, c.start) << c.at;
    }

    // A reader placed so on the newest frame goes on with the frames written
    // after it, from the next one.
    boost::shared_ptr<MediaCircularBuffer> fresh = Ring(1 << 20, 100);
    WriteV(*fresh, 3000, true);
    MediaCircularBuffer::Reader rd = fresh->GetReaderByFrameTimeOrEarlier(BufferFrameTimeOrEarlier(3010), kVideoKey);
    ASSERT_TRUE(rd.IsValid());
    EXPECT_EQ(rd.Next(), MediaCircularBuffer::NoFrame);
    for (std::int64_t t : {3040, 3080}) WriteV(*fresh, t, false);
    for (std::int64_t t : {3040, 3080}) {
        ASSERT_EQ(rd.Next(), MediaCircularBuffer::Ready) << t;
        EXPECT_EQ(rd.GetData().frameTime, t);
    }
}

TEST(MediaCircularBufferTest, GivenReaderBehindRemoval_WhenStepping_ThenLostAndStaysInvalid) {
    boost::shared_ptr<MediaCircularBuffer> r = Ring(1024, 100);
    WriteV(*r, 1000, true, 400);
    MediaCircularBuffer::Reader rd = r->GetReaderByFrameTime(BufferFrameTime(0));
    WriteV(*r, 2000, true, 400);
    WriteV(*r, 3000, true, 400);  // the first two go by size
    WriteV(*r, 4000, true, 400);
    EXPECT_EQ(rd.Next(), MediaCircularBuffer::Lost);
    EXPECT_FALSE(rd.IsValid());
    EXPECT_FALSE(rd.Lock());
    EXPECT_EQ(rd.Next(), MediaCircularBuffer::Lost);

    MediaCircularBuffer::Reader gone;
    {
        boost::shared_ptr<MediaCircularBuffer> tmp = Ring(1024, 10);
        WriteV(*tmp, 1, true);
        gone = tmp->GetReaderByFrameTime(BufferFrameTime(0));
    }
    EXPECT_FALSE(gone.Lock());
    EXPECT_EQ(gone.Next(), MediaCircularBuffer::Lost);
}

// A reader that lost its place tells, from its last video frame and the one
// it is placed on again, how many video frames went by unread: audio frames
// between them, and frames gone from the ring or cleared, change nothing.
TEST(MediaCircularBufferTest, GivenAudioBetweenVideoFrames_WhenAReaderLosesItsPlace_ThenVideoNumbersCountTheVideoItMissed) {
    boost::shared_ptr<MediaCircularBuffer> r = Ring(4096, 100);
    const std::string sound(100, 's');
    WriteV(*r, 1000, true, 400);
    MediaCircularBuffer::Reader rd = r->GetReaderByFrameTime(BufferFrameTime(0));
    EXPECT_EQ(0u, rd.GetVideoNumber());
    for (std::int64_t t = 1040; t <= 1400; t += 40) {
        r->WriteAudioFrame(sound.data(), sound.size(), t - 20, t + 100000 - 20);
        WriteV(*r, t, t == 1400, 400);  // ten video frames, the last a key frame
    }
    EXPECT_EQ(MediaCircularBuffer::Lost, rd.Next(Filter().SetFrameType(MetaData::kVideo)));
    EXPECT_EQ(0u, rd.GetVideoNumber()) << "a lost reader keeps its number";
    MediaCircularBuffer::Reader again = r->GetReaderByRelativeTime(BufferOffsetMs(0), kVideoKey);
    ASSERT_TRUE(again.IsValid());
    EXPECT_EQ(1400, again.GetData().frameTime);
    EXPECT_EQ(10u, again.GetVideoNumber());
    EXPECT_GT(again.GetPosition() - rd.GetPosition() - 1, 9u) << "frame numbers count the sound too";

    // Stepping and placing agree; numbers go on across Clear.
    MediaCircularBuffer::Reader oldest = r->GetReaderByFrameTime(BufferFrameTime(0));
    std::uint64_t expected = oldest.GetVideoNumber() + (oldest.GetData().type == MetaData::kAudio ? 0 : 1);
    while (oldest.Next(Filter().SetFrameType(MetaData::kVideo)) == MediaCircularBuffer::Ready)
        EXPECT_EQ(expected++, oldest.GetVideoNumber()) << oldest.GetData().frameTime;
    r->Clear();
    WriteV(*r, 2000, true);
    EXPECT_EQ(11u, r->GetReaderByFrameTime(BufferFrameTime(0)).GetVideoNumber());
}

TEST(MediaCircularBufferTest, GivenClear_WhenWritingAgain_ThenPositionsContinueAndOldReadersAreLost) {
    boost::shared_ptr<MediaCircularBuffer> r = Ring(100000, 100);
    for (int i = 0; i < 5; ++i) WriteV(*r, 1000 * (i + 1), true, 5000);
    EXPECT_EQ(r->GetBytes(), 5 * 5120u);  // each in a block of 5000 bytes rounded up to 256
    MediaCircularBuffer::Reader rd = r->GetReaderByFrameTime(BufferFrameTime(0));
    r->Clear();
    EXPECT_EQ(r->GetFrameCount(), 0u);
    EXPECT_EQ(r->GetBytes(), 0u);
    EXPECT_FALSE(rd.Lock());
    EXPECT_EQ(rd.Next(), MediaCircularBuffer::Lost);
    WriteV(*r, 9000, true);
    EXPECT_EQ(r->GetReaderByFrameTime(BufferFrameTime(0)).GetPosition(), 5u);
}

// A reader that holds a frame never holds up the writer: the ring drops the
// frame at its limits all the same, the pin keeps its own bytes, and only
// that reader loses its place.
TEST(MediaCircularBufferTest, GivenPinnedFrames_WhenTheRingTurnsOverOrIsCleared_ThenWritesGoOnAndPinsKeepTheirBytes) {
    // Room for three frames of 300 bytes, each in a block of 512.
    boost::shared_ptr<MediaCircularBuffer> r = Ring(1536, 1);
    ASSERT_TRUE(WriteV(*r, 1000, true, 300));
    MediaCircularBuffer::Reader slow = r->GetReaderByFrameTime(BufferFrameTime(0));
    boost::shared_ptr<MediaCircularBuffer::LockedReader> pin1 = slow.Lock();
    boost::shared_ptr<MediaCircularBuffer::LockedReader> pin2 = slow.Lock();
    ASSERT_TRUE(pin1 && pin2);
    EXPECT_EQ(pin1->data(), pin2->data());
    const std::string first(reinterpret_cast<const char*>(pin1->data()), pin1->size());
    MediaCircularBuffer::Reader follower = r->GetReaderByFrameTime(BufferFrameTime(0));

    // Three more frames of 300 bytes: the pinned one goes by size, at once.
    for (std::int64_t t = 2000; t <= 4000; t += 1000) {
        ASSERT_TRUE(WriteV(*r, t, false, 300));
        ASSERT_EQ(follower.Next(), MediaCircularBuffer::Ready);
        EXPECT_EQ(follower.GetData().frameTime, t);
    }
    EXPECT_EQ(Times(*r), std::vector<std::int64_t>({2000, 3000, 4000}));
    EXPECT_EQ(r->GetBytes(), 1536u);  // the pinned block no longer counts
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pin1->data()), pin1->size()), first);
    EXPECT_FALSE(slow.Lock());  // no new pin on a dropped frame
    MediaCircularBuffer::Reader behind = slow;
    EXPECT_EQ(behind.Next(), MediaCircularBuffer::Ready);  // the frame after it is still held
    for (std::int64_t t = 5000; t <= 6000; t += 1000) {
        ASSERT_TRUE(WriteV(*r, t, false, 300));
        ASSERT_EQ(follower.Next(), MediaCircularBuffer::Ready);
    }
    EXPECT_EQ(slow.Next(), MediaCircularBuffer::Lost);  // now that reader has lost frames
    pin1.reset();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pin2->data()), pin2->size()), first);

    // Clear with a pin held returns at once; the pin still reads its frame.
    boost::shared_ptr<MediaCircularBuffer::LockedReader> newest = follower.Lock();
    ASSERT_TRUE(newest);
    const std::string newestBytes(reinterpret_cast<const char*>(newest->data()), newest->size());
    r->Clear();
    EXPECT_EQ(r->GetFrameCount(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(newest->data()), newest->size()), newestBytes);
    ASSERT_TRUE(WriteV(*r, 7000, true, 300));
    EXPECT_EQ(follower.Next(), MediaCircularBuffer::Ready);  // it stood on the newest frame: it goes on
    EXPECT_EQ(follower.GetData().frameTime, 7000);
}

// Where the ring put the bytes of its newest frame.
const unsigned char* NewestBytes(MediaCircularBuffer& r) {
    MediaCircularBuffer::Reader rd = r.GetReaderByRelativeTime(BufferOffsetMs(0));
    boost::shared_ptr<MediaCircularBuffer::LockedReader> pin = rd.Lock();
    return pin ? pin->data() : nullptr;
}

// A dropped frame's block serves a later frame whose own block would be of
// the same size or at least half of it, so a steady stream allocates nothing;
// a much larger block is not spent on a small frame. Blocks are no larger
// than their frames to 256 bytes, so a frame a few KB larger than the
// dropped one does not fit in its block, nor does a sound frame hold a
// picture's block.
TEST(MediaCircularBufferTest, GivenADroppedFrameBlock_WhenTheNextFrameComes_ThenItReusesTheBlockWhenTheSizesAreAlike) {
    struct Case {
        std::size_t dropped, next;
        bool reused;
    };
    const Case cases[] = {
        {1500, 1500, true},   {100, 200, true},     {300, 160, true},     {20000, 20000, true},
        {5000, 4096, true},   {20000, 1500, false}, {1500, 5000, false},  {8200, 12000, false},
        {3000, 160, false},   {160, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dropped) + " then " + std::to_string(c.next));
        boost::shared_ptr<MediaCircularBuffer> r = Ring(1 << 20, 10);
        ASSERT_TRUE(WriteV(*r, 1000, true, c.dropped));
        const unsigned char* dropped = NewestBytes(*r);
        ASSERT_NE(dropped, nullptr);
        r->Clear();  // nothing pins it: its block goes back to the ring
        ASSERT_TRUE(WriteV(*r, 2000, true, c.next));
        EXPECT_EQ(NewestBytes(*r) == dropped, c.reused);
    }
}

// A frame written into a block of its own is kept in that block, not copied,
// and the block goes back to the pool it came from once the ring has dropped
// the frame and the last pin of it is gone.
TEST(MediaCircularBufferTest, GivenAFrameInABlockOfItsOwn_ThenTheRingKeepsThatBlockUntilItsLastPinGoes) {
    boost::shared_ptr<MediaCircularBuffer> r = Ring(1 << 20, 10);
    const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::Create();
    boost::shared_ptr<unsigned char[]> block = pool->Take(3000);
    ASSERT_TRUE(block);
    std::memset(block.get(), 7, 3000);
    const unsigned char* bytes = block.get();
    ASSERT_TRUE(r->WriteVideoFrame(bytes, 3000, 1000, true, 0, 0, block));
    block.reset();
    EXPECT_EQ(bytes, NewestBytes(*r));
    boost::shared_ptr<MediaCircularBuffer::LockedReader> pin = r->GetReaderByRelativeTime(BufferOffsetMs(0)).Lock();
    ASSERT_TRUE(pin);
    r->Clear();
    EXPECT_EQ(0u, pool->KeptBlocks());
    EXPECT_EQ(7, pin->data()[2999]);
    pin.reset();
    EXPECT_EQ(1u, pool->KeptBlocks());
    // The next frame of its size is written into it again.
    EXPECT_EQ(bytes, pool->Take(2900).get());
}

// The byte limit counts what the frames' blocks hold: 10 s of 160-byte
// sound frames (20 ms each) fill a ring of 64 KiB with 256 of them, each in
// a block of 256 bytes, and a frame in a block of its own counts that
// block, however small the frame.
TEST(MediaCircularBufferTest, GivenSmallFrames_ThenTheByteLimitCountsTheBlocksTheyHold) {
    boost::shared_ptr<MediaCircularBuffer> r = Ring(64 * 1024, 100);
    const std::string sound(160, 's');
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(r->WriteAudioFrame(sound.data(), sound.size(), 20 * i, 1 + 20 * i));
    EXPECT_EQ(256u, r->GetFrameCount());
    EXPECT_EQ(64u * 1024, r->GetBytes());

    r->Clear();
    const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::Create();
    boost::shared_ptr<unsigned char[]> block = pool->Take(3000);
    ASSERT_TRUE(block);
    ASSERT_TRUE(r->WriteVideoFrame(block.get(), 100, 1000, true, 0, 0, block));
    EXPECT_EQ(3072u, r->GetBytes());
    EXPECT_EQ(3072u, FrameBlockPool::Capacity(block));
    EXPECT_EQ(0u, FrameBlockPool::Capacity(boost::shared_ptr<const unsigned char[]>(new unsigned char[8])));
}

// A ring whose frame cap lies above its byte limit takes frames between the
// two and refuses one over the cap without evicting anything. A key frame
// that needs the room of the group before it makes the limit grow, so a
// reader still in that group (a record writer a few frames behind) reads it
// to its end; the limit never passes hard + 2 x cap. Without a cap the same
// key frame takes the group's room and the reader loses its place.
TEST(MediaCircularBufferTest, GivenAFrameCap_WhenKeyFramesFillTheLimit_ThenItGrowsAndTheGroupBeingReadStays) {
    const std::uint64_t hard = 64 * 1024, cap = 256 * 1024;
    struct Case {
        const char* name;
        std::uint64_t frameCap;
        bool kept;
    };
    for (const Case& c : {Case{"with a cap", cap, true}, Case{"without one", 0, false}}) {
        SCOPED_TRACE(c.name);
        boost::shared_ptr<MediaCircularBuffer> r = MediaCircularBuffer::Create({hard, 100, c.frameCap});
        ASSERT_TRUE(WriteV(*r, 1000, true, 48 * 1024));
        MediaCircularBuffer::Reader reader = r->GetReaderByFrameTime(BufferFrameTime(1000));
        ASSERT_TRUE(reader.IsValid());
        for (int i = 1; i <= 5; ++i) ASSERT_TRUE(WriteV(*r, 1000 + 40 * i, false, 4 * 1024));
        ASSERT_TRUE(WriteV(*r, 1240, true, 48 * 1024));
        EXPECT_EQ(c.kept ? MediaCircularBuffer::Ready : MediaCircularBuffer::Lost, reader.Next());
        EXPECT_EQ(c.kept, r->GetBytesCapacity() > hard);

        EXPECT_EQ(c.kept, WriteV(*r, 1280, false, 100 * 1024)) << "between the limit and the cap";
        const std::uint64_t frames = r->GetFrameCount();
        EXPECT_FALSE(WriteV(*r, 1320, true, cap + 1)) << "over the cap";
        EXPECT_EQ(frames, r->GetFrameCount()) << "a refused frame evicts nothing";
    }

    // Key frames at the cap with a group of smaller frames between them:
    // each group stays whole for its reader, and the limit stops at hard + 2 x cap.
    boost::shared_ptr<MediaCircularBuffer> r = MediaCircularBuffer::Create({hard, 100, cap});
    std::int64_t t = 40;
    ASSERT_TRUE(WriteV(*r, t, true, cap));
    for (int group = 0; group < 6; ++group) {
        MediaCircularBuffer::Reader reader = r->GetReaderByFrameTime(BufferFrameTime(t));
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(WriteV(*r, t += 40, false, 4 * 1024));
        ASSERT_TRUE(WriteV(*r, t += 40, true, cap));
        int read = 0;
        while (reader.Next() == MediaCircularBuffer::Ready) ++read;
        EXPECT_EQ(11, read) << "group " << group;
        EXPECT_LE(r->GetBytes(), r->GetBytesCapacity());
        EXPECT_LE(r->GetBytesCapacity(), hard + 2 * cap);
    }
}

// Key frames at the cap whose groups grow a little from one to the next:
// each key frame makes the limit grow to the group before it and itself,
// which the ring keeps whole, and no further: the older frames that room
// would hold are owed to no reader. (Grown by half at least, the limit took
// in the group before that one and the key frame after, 1.5 times what was
// owed.)
TEST(MediaCircularBufferTest, GivenGrowingGroupsOfLargeKeyFrames_ThenTheLimitGrowsToWhatTheReadersAreOwedOnly) {
    const std::uint64_t hard = 64 * 1024, cap = 1024 * 1024, other = 4096;  // sizes a block holds exactly
    boost::shared_ptr<MediaCircularBuffer> r = MediaCircularBuffer::Create({hard, 100, cap});
    std::int64_t t = 40;
    std::uint64_t group = cap;  // the bytes of the group being written
    ASSERT_TRUE(WriteV(*r, t, true, cap));
    for (int n = 10; n < 30; ++n) {
        MediaCircularBuffer::Reader reader = r->GetReaderByFrameTime(BufferFrameTime(t));
        for (int i = 0; i < n; ++i, group += other) ASSERT_TRUE(WriteV(*r, t += 40, false, other));
        ASSERT_TRUE(WriteV(*r, t += 40, true, cap));
        int read = 0;
        while (reader.Next() == MediaCircularBuffer::Ready) ++read;
        EXPECT_EQ(n + 1, read) << "the group before the key frame, whole";
        EXPECT_LE(r->GetBytesCapacity(), group + cap) << "after the group of " << n;
        group = cap;
    }
}

// A burst of large key frames makes the limit grow; once those frames have
// left (the time limit takes them), the limit comes back to the base while
// small groups go on, and the process-wide growth is given back with it. A
// ring of sound alone (no key frame, no group to keep) never grows.
TEST(MediaCircularBufferTest, GivenAGrownLimit_WhenTheLargeFramesHaveLeft_ThenItComesBackToItsBase) {
    const std::uint64_t hard = 2 * 1024 * 1024, cap = 16 * 1024 * 1024;
    const std::uint64_t grownBefore = MediaCircularBuffer::GrownBytes();
    boost::shared_ptr<MediaCircularBuffer> r = MediaCircularBuffer::Create({hard, 10, cap});
    std::int64_t t = 0;
    auto group = [&](std::size_t keySize, std::size_t otherSize) {
        ASSERT_TRUE(WriteV(*r, t += 40, true, keySize));
        for (int i = 0; i < 24; ++i) ASSERT_TRUE(WriteV(*r, t += 40, false, otherSize));
    };
    for (int i = 0; i < 5; ++i) group(4 * 1024 * 1024, 64 * 1024);
    const std::uint64_t grown = r->GetBytesCapacity();
    EXPECT_GT(grown, 2 * 4 * 1024 * 1024u) << "two 4 MiB key frames and their groups held";
    EXPECT_EQ(grown - hard, MediaCircularBuffer::GrownBytes() - grownBefore);

    // Five minutes of 1 s groups of small frames.
    for (int i = 0; i < 300; ++i) group(100 * 1024, 8 * 1024);
    EXPECT_LE(r->GetBytesCapacity(), hard + hard / 10);
    EXPECT_LE(r->GetBytes(), r->GetBytesCapacity());
    EXPECT_EQ(grownBefore, MediaCircularBuffer::GrownBytes());
    MediaCircularBuffer::Reader reader = r->GetReaderByFrameTime(BufferFrameTime(t - 24 * 40));
    ASSERT_TRUE(reader.IsValid());
    EXPECT_TRUE(reader.GetData().key) << "the newest group is whole";

    boost::shared_ptr<MediaCircularBuffer> sound = MediaCircularBuffer::Create({64 * 1024, 100, cap});
    std::string frame(1000, 's');
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(sound->WriteAudioFrame(frame.data(), frame.size(), i * 20, 100000 + i * 20));
    EXPECT_EQ(64 * 1024u, sound->GetBytesCapacity());
    EXPECT_LE(sound->GetBytes(), 64 * 1024u);
}

// The rings of the process grow together within one budget: one that would
// pass it is refused (counted), stores its frames by dropping its oldest,
// and grows once another ring has given its growth back.
TEST(MediaCircularBufferTest, GivenTheGrowthBudgetTaken_WhenAnotherRingNeedsToGrow_ThenItIsRefusedUntilTheFirstGivesBack) {
    const std::uint64_t hard = 64 * 1024, cap = 1024 * 1024;
    const std::uint64_t budgetBefore = MediaCircularBuffer::GrowthBudget();
    MediaCircularBuffer::SetGrowthBudget(MediaCircularBuffer::GrownBytes() + 2 * 1024 * 1024);
    auto fill = [&](MediaCircularBuffer& r) {
        bool ok = WriteV(r, 40, true, 600 * 1024);
        ok = WriteV(r, 80, false, 10 * 1024) && ok;
        return WriteV(r, 120, true, 600 * 1024) && ok;
    };
    boost::shared_ptr<MediaCircularBuffer> first = MediaCircularBuffer::Create({hard, 100, cap});
    ASSERT_TRUE(fill(*first));
    EXPECT_EQ(3u, first->GetFrameCount());

    const std::uint64_t refusals = MediaCircularBuffer::GrowthRefusals();
    boost::shared_ptr<MediaCircularBuffer> second = MediaCircularBuffer::Create({hard, 100, cap});
    ASSERT_TRUE(fill(*second)) << "a refused ring still stores its frames";
    EXPECT_GT(MediaCircularBuffer::GrowthRefusals(), refusals);
    EXPECT_EQ(2u, second->GetFrameCount()) << "the oldest made room";
    EXPECT_LE(second->GetBytes(), second->GetBytesCapacity());

    first.reset();
    second->Clear();
    ASSERT_TRUE(fill(*second));
    EXPECT_EQ(3u, second->GetFrameCount());
    second.reset();
    MediaCircularBuffer::SetGrowthBudget(budgetBefore);
}

// A pool full of a stream's key frames' blocks makes room for the smaller
// blocks of its other frames, which it then serves again.
TEST(FrameBlockPoolTest, GivenAPoolFullOfLargeBlocks_WhenASmallerOneComesBack_ThenItTakesTheOldestOnesPlace) {
    const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::Create(8, 128 * 1024);
    std::vector<boost::shared_ptr<unsigned char[]> > out;
    for (std::size_t size : {60000, 55000}) out.push_back(pool->Take(size));
    out.clear();
    EXPECT_EQ(2u, pool->KeptBlocks());
    // A 17 kB block does not fit beside them: it takes the 60 kB one's
    // place; the next fits beside what is left.
    boost::shared_ptr<unsigned char[]> small = pool->Take(17000), small2 = pool->Take(17000);
    const unsigned char* at = small.get();
    small.reset();
    EXPECT_EQ(2u, pool->KeptBlocks());
    small2.reset();
    EXPECT_EQ(3u, pool->KeptBlocks());
    EXPECT_LE(pool->KeptBytes(), 128u * 1024);
    EXPECT_EQ(at, pool->Take(16000).get());
}

// The free blocks of all pools stay within the budget they share: with
// 4,096 streams each giving back more than its share, the pools keep no more
// than the budget in all, a pool past it lets its own oldest go for what
// comes back now, and what a pool kept returns to the budget when it goes.
TEST(FrameBlockPoolTest, GivenManyStreams_WhenTheirBlocksComeBack_ThenAllPoolsKeepNoMoreThanTheSharedBudget) {
    const std::size_t budget = 8u << 20, saved = FrameBlockPool::SharedKeptBudget(), before = FrameBlockPool::SharedKeptBytes();
    FrameBlockPool::SetSharedKeptBudget(budget);
    std::vector<boost::shared_ptr<FrameBlockPool> > pools;
    for (int i = 0; i < 4096; ++i) {
        pools.push_back(FrameBlockPool::Create());
        std::vector<boost::shared_ptr<unsigned char[]> > out;
        for (int b = 0; b < 8; ++b) out.push_back(pools.back()->Take(4000));
        out.clear();
        ASSERT_LE(FrameBlockPool::SharedKeptBytes(), budget) << "after stream " << i;
    }
    std::size_t kept = 0;
    for (const auto& p : pools) kept += p->KeptBytes();
    EXPECT_EQ(kept + before, FrameBlockPool::SharedKeptBytes());
    EXPECT_GE(kept, budget - 64 * 1024);  // the budget is used, not left idle

    // The last pool has nothing kept: a block coming back to it finds the
    // budget spent and goes to the heap; one of a pool that keeps blocks
    // takes the place of that pool's oldest.
    boost::shared_ptr<unsigned char[]> block = pools.back()->Take(4000);
    block.reset();
    const std::size_t keptBlocks = pools.front()->KeptBlocks();
    block = pools.front()->Take(20000);
    block.reset();
    EXPECT_LE(FrameBlockPool::SharedKeptBytes(), budget);
    EXPECT_EQ(20480u, pools.front()->KeptBytes() - (pools.front()->KeptBlocks() - 1) * 4096u);
    EXPECT_LE(pools.front()->KeptBlocks(), keptBlocks);

    pools.clear();
    EXPECT_EQ(before, FrameBlockPool::SharedKeptBytes());
    FrameBlockPool::SetSharedKeptBudget(saved);
}

// A camera's frames go back to the pool as its ring lets them go: ten
// seconds after they were taken, a group of pictures at once (the ring keeps
// whole groups from a key frame on), while the pictures of a group grow from
// one key frame to the next. The pool serves nearly every frame. (Blocks
// sized to the 256 bytes came back a little short of the frames then taken,
// the small ones of a while ago stayed while the larger ones that came back
// were let go, and a pool of 8 blocks kept a sixth of a group: about one
// frame in fifteen was served.)
TEST(FrameBlockPoolTest, GivenAStreamWhoseGroupsComeBackTenSecondsLater_ThenThePoolServesNearlyEveryFrame) {
    const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::Create();
    const std::size_t kGroup = 50, kGroupsHeld = 5;  // a key frame every 2 s at 25 fps, 10 s kept
    std::deque<std::vector<boost::shared_ptr<unsigned char[]> > > ring;
    uint32_t random = 12345;
    std::size_t served = 0, taken = 0;
    for (std::size_t i = 0; i < 20 * kGroup; ++i) {
        if (i % kGroup == 0) {
            ring.emplace_back();
            if (ring.size() > kGroupsHeld) ring.pop_front();
        }
        random = random * 1103515245u + 12345u;
        const std::size_t size = i % kGroup == 0 ? 56000 : 15000 + 120 * (i % kGroup) + (random >> 8) % 1000;
        const std::size_t kept = pool->KeptBlocks();
        std::size_t capacity = 0;
        ring.back().push_back(pool->Take(size, &capacity));
        ASSERT_TRUE(ring.back().back());
        EXPECT_GE(capacity, size);
        if (i >= 2 * kGroupsHeld * kGroup) {
            ++taken;
            if (pool->KeptBlocks() < kept) ++served;
        }
    }
    EXPECT_GE(served, taken * 9 / 10) << served << " of " << taken << " served by the pool";
}

// A group longer than those after it (a key frame late) gives back more
// blocks than the next group takes: the surplus, passed over by every take
// since, goes back to the heap within a round of takes, and the pool still
// serves the frames. (It was kept for good: 30 blocks of a 1080p camera's
// frames through every group after.)
TEST(FrameBlockPoolTest, GivenALongGroupThenShorterOnes_ThenTheBlocksNoTakeNeedsGoBackToTheHeap) {
    const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::Create();
    const std::size_t kLong = 80, kGroup = 50;
    std::vector<boost::shared_ptr<unsigned char[]> > group;
    for (std::size_t i = 0; i < kLong; ++i) group.push_back(pool->Take(15000));
    group.clear();
    ASSERT_EQ(kLong, pool->KeptBlocks());
    std::size_t served = 0, taken = 0, lowest = kLong;
    for (int round = 0; round < 8; ++round) {
        for (std::size_t i = 0; i < kGroup; ++i) {
            const std::size_t kept = pool->KeptBlocks();
            group.push_back(pool->Take(15000));
            ASSERT_TRUE(group.back());
            ++taken;
            if (pool->KeptBlocks() < kept) ++served;
        }
        lowest = pool->KeptBlocks();
        group.clear();
    }
    EXPECT_EQ(0u, lowest) << "blocks no take needed are still kept";
    EXPECT_GE(served, taken * 9 / 10) << served << " of " << taken << " served by the pool";
}

// The mapping of this process that holds addr, from /proc/self/smaps: its
// range and VmFlags ("" when none does).
struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    std::string flags;
};

Mapping MappingOf(const void* addr) {
    std::istringstream in(kvtest::ReadFile("/proc/self/smaps"));
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(addr);
    Mapping m, none;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        unsigned long long b = 0, e = 0;
        char dash = 0;
        if (std::istringstream(line) >> std::hex >> b >> dash >> e && dash == '-' && line.find(':') > line.find(' ')) {
            inside = a >= b && a < e;
            if (inside) m.begin = b, m.end = e;
        } else if (inside && line.compare(0, 8, "VmFlags:") == 0) {
            m.flags = line.substr(8);
            return m;
        }
    }
    return none;
}

// A 4K or 8K camera's key frame gets a mapping of its own on huge-page
// bounds, unmapped once let go, whose whole huge pages within the bytes
// asked for are advised for huge pages ("hg"): written into fresh 4 KiB
// pages, a 12 MB key frame took some three thousand page faults. The rest
// stays in 4 KiB pages (the huge page a frame ended in held up to 2 MiB
// more than it), and smaller frames stay in the heap.
TEST(FrameBlockPoolTest, GivenFramesOfAHugePageOrMore_ThenEachBlockIsAHugePageMappingUntilLetGo) {
    const std::size_t kHuge = std::size_t(2) << 20;
    const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::Create(128, kHuge / 2);
    const struct {
        std::size_t bytes;
        bool huge;
    } cases[] = {{100000, false}, {3000000, true}, {12800000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::size_t capacity = 0;
        boost::shared_ptr<unsigned char[]> block = pool->Take(c.bytes, &capacity);
        ASSERT_TRUE(block);
        ASSERT_GE(capacity, c.bytes);
        std::memset(block.get(), 1, capacity);
        const void* at = block.get();
        const Mapping m = MappingOf(at);
        ASSERT_NE(0u, m.end);
        EXPECT_EQ(c.huge, m.flags.find(" hg") != std::string::npos) << m.flags;
        if (!c.huge) continue;
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(at) % kHuge);
        EXPECT_EQ(0u, capacity % kHuge);
        EXPECT_LE(capacity, c.bytes + kHuge);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at), m.begin);
        EXPECT_EQ(c.bytes / kHuge * kHuge, m.end - m.begin);
        const Mapping rest = MappingOf(static_cast<const unsigned char*>(at) + capacity - 1);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) + capacity, rest.end);
        EXPECT_EQ(std::string::npos, rest.flags.find(" hg")) << rest.flags;
        // Larger than the pool's budget: nothing keeps it.
        const std::size_t kept = pool->KeptBlocks();
        block.reset();
        EXPECT_EQ(kept, pool->KeptBlocks());
        const Mapping after = MappingOf(at);
        EXPECT_TRUE(after.end == 0 || after.flags.find(" hg") == std::string::npos) << "still mapped";
    }
}

// A camera's pictures in an in-order pool, through a ring of 10 MiB that
// counts what each block was given (half again the picture, as the RTP
// reader asks for) and drops the oldest first. While the ring fills, no
// picture takes from the heap (each grew it, with a page fault for each
// 4 KiB); what is resident is about the pictures' bytes, not the room they
// were given; and once it is full, pictures go on in the same memory.
TEST(FrameBlockPoolTest, GivenACameraRingFilling_ThenItsPicturesComeFromChunksThatHoldTheirBytesAndAreUsedAgain) {
    const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::CreateInOrder();
    const std::size_t kLimit = 10u << 20;
    std::deque<std::pair<boost::shared_ptr<unsigned char[]>, std::size_t> > ring;  // block, what it was given
    std::size_t counted = 0, used = 0, frame = 0;
    std::deque<std::size_t> sizes;
    uint32_t random = 777;
    auto fill = [&](std::size_t bytes) {
        for (std::size_t written = 0; written < bytes; ++frame) {
            random = random * 1103515245u + 12345u;
            const std::size_t size = frame % 50 == 0 ? 56000 + (random >> 8) % 8000 : 15000 + (random >> 8) % 7000;
            std::size_t capacity = 0;
            boost::shared_ptr<unsigned char[]> block = pool->Take(size + size / 2, &capacity);
            ASSERT_TRUE(block);
            std::memset(block.get(), int(frame), size);
            pool->Fit(block, size);
            while (!ring.empty() && counted + capacity > kLimit) {
                counted -= ring.front().second;
                used -= sizes.front();
                ring.pop_front();
                sizes.pop_front();
            }
            ring.emplace_back(std::move(block), capacity);
            sizes.push_back(size);
            counted += capacity;
            used += size;
            written += size;
        }
    };
    const long heap0 = kvtest::HeapInUseKb();
    const long resident0 = kvtest::RollupKb("Anonymous");
    fill(kLimit);
    EXPECT_LT(kvtest::HeapInUseKb() - heap0, 1024) << "the pictures took from the heap";
    // Under a sanitizer the resident memory is also its runtime's own.
    const bool resident = kvtest::ResidentSizeTellsHoldings();
    const long filled = kvtest::RollupKb("Anonymous") - resident0;
    if (resident) {
        EXPECT_LE(filled, long(used / 1024) + 1536) << "resident against the " << used / 1024 << " kB of pictures held";
    }
    fill(3 * kLimit);
    if (resident) {
        EXPECT_LE(kvtest::RollupKb("Anonymous") - resident0, filled + 1024)
            << "the memory of the pictures let go is not used again";
    }
    // Every picture held still has its own bytes.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const unsigned char* p = ring[i].first.get();
        const unsigned char mark = p[0];
        EXPECT_TRUE(p[sizes[i] - 1] == mark && std::memchr(p, mark ^ 1, sizes[i]) == nullptr) << "picture " << i;
    }
}

// A 4K or 8K camera's key frame block in an in-order pool serves its next
// key frame (a fresh mapping of that size was faulted in and zeroed each
// time), counted in the budget all pools share; the newest given back
// takes the place of the one before; a key frame it does not fit gets a
// mapping of its own; and some 500 takes that do not use it let it go.
TEST(FrameBlockPoolTest, GivenAnInOrderPool_WhenAKeyFrameOfAHugePageOrMoreGoes_ThenItsBlockServesTheNextUntilLongUnused) {
    const std::size_t before = FrameBlockPool::SharedKeptBytes();
    for (const std::size_t bytes : {std::size_t(3375000), std::size_t(13500000)}) {
        SCOPED_TRACE(bytes);
        const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::CreateInOrder();
        std::size_t capacity = 0;
        boost::shared_ptr<unsigned char[]> key = pool->Take(bytes, &capacity);
        ASSERT_TRUE(key);
        std::memset(key.get(), 1, bytes);
        const unsigned char* at = key.get();
        key.reset();
        EXPECT_EQ(before + capacity, FrameBlockPool::SharedKeptBytes());
        // The next key frame, a little smaller or larger, in the same block.
        std::size_t again = 0;
        key = pool->Take(bytes + bytes / 16, &again);
        ASSERT_TRUE(key);
        EXPECT_EQ(at, key.get());
        EXPECT_EQ(capacity, again);
        EXPECT_EQ(before, FrameBlockPool::SharedKeptBytes());
        // One of twice the size does not fit: it has a block of its own, and
        // the newest given back is the one kept.
        std::size_t larger = 0;
        boost::shared_ptr<unsigned char[]> big = pool->Take(2 * capacity, &larger);
        ASSERT_TRUE(big);
        EXPECT_NE(at, big.get());
        key.reset();
        big.reset();
        EXPECT_EQ(before + larger, FrameBlockPool::SharedKeptBytes());
        // Pictures without a key frame as large: let go after some 500.
        for (int i = 0; i < 600 && FrameBlockPool::SharedKeptBytes() > before; ++i) ASSERT_TRUE(pool->Take(20000));
        EXPECT_EQ(before, FrameBlockPool::SharedKeptBytes());
    }
    // A pool that goes gives back the budget its kept key frame block held.
    {
        const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::CreateInOrder();
        pool->Take(3375000).reset();
        EXPECT_LT(before, FrameBlockPool::SharedKeptBytes());
    }
    EXPECT_EQ(before, FrameBlockPool::SharedKeptBytes());
}

// Fit hands what the newest carved block left to the next one, and only
// then: a block taken before the newest, a size past the block, or a block
// too large to be carved (which the pool keeps as any other) changes
// nothing, and the next block never lies over one still held.
TEST(FrameBlockPoolTest, GivenAnInOrderPool_WhenABlockIsFitted_ThenOnlyTheNewestGivesItsRestToTheNext) {
    const struct {
        const char* name;
        std::size_t first, second;  // bytes asked for; 0: none
        int fitted;                 // 1: the first, 2: the second
        std::size_t used;
        bool adjacent;  // the next block begins at the fitted one's used bytes (to 64)
    } cases[] = {
        {"the newest", 20000, 0, 1, 9000, true},
        {"one before the newest", 20000, 15000, 1, 9000, false},
        {"past its size", 20000, 0, 1, 30000, false},
        {"too large to be carved", 200000, 0, 1, 9000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const boost::shared_ptr<FrameBlockPool> pool = FrameBlockPool::CreateInOrder();
        std::size_t capacity = 0;
        boost::shared_ptr<unsigned char[]> first = pool->Take(c.first, &capacity), second;
        ASSERT_TRUE(first);
        std::memset(first.get(), 1, capacity);
        if (c.second) {
            second = pool->Take(c.second);
            ASSERT_TRUE(second);
            std::memset(second.get(), 2, c.second);
        }
        pool->Fit(c.fitted == 1 ? first : second, c.used);
        EXPECT_EQ(capacity, FrameBlockPool::Capacity(first)) << "what a ring counts";
        boost::shared_ptr<unsigned char[]> next = pool->Take(4000);
        ASSERT_TRUE(next);
        std::memset(next.get(), 3, 4000);
        EXPECT_EQ(c.adjacent, next.get() == first.get() + (c.used + 63) / 64 * 64);
        EXPECT_EQ(nullptr, std::memchr(first.get(), 3, c.adjacent ? c.used : capacity));
        if (second) {
            EXPECT_EQ(nullptr, std::memchr(second.get(), 3, c.second));
        }
        first.reset();
        EXPECT_EQ(c.first > 128 * 1024 ? 1u : 0u, pool->KeptBlocks());
    }
}

// Frame sizes, key flags and bytes of a real H.264 stream made by ffmpeg.
struct EncodedStream {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t> > frames;  // offset, size
    std::vector<bool> keys;
};

EncodedStream MakeH264(const kvtest::TempDir& dir, const std::string& size, int seconds) {
    EncodedStream s;
    const std::string ffmpeg = kvtest::FindProgram("ffmpeg");
    const std::string ffprobe = kvtest::FindProgram("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) {
        ADD_FAILURE() << "ffmpeg/ffprobe not installed";
        return s;
    }
    const std::string path = dir.file("stream.h264");
    std::string out;
    if (kvtest::Run({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30", "-t",
                     std::to_string(seconds), "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-f", "h264",
                     path},
                    &out) != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << out;
        return s;
    }
    out.clear();
    if (kvtest::Run({ffprobe, "-v", "error", "-f", "h264", "-show_entries", "packet=size,pos,flags", "-of", "csv=p=0",
                     path},
                    &out) != 0) {
        ADD_FAILURE() << "ffprobe failed: " << out;
        return s;
    }
    s.bytes = kvtest::ReadFile(path);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t size = 0, pos = 0;
        char flags[8] = {};
        if (std::sscanf(line.c_str(), "%zu,%zu,%7s", &size, &pos, flags) != 3) continue;
        if (pos + size > s.bytes.size()) continue;
        s.frames.push_back(std::make_pair(pos, size));
        s.keys.push_back(flags[0] == 'K');
    }
    return s;
}

TEST(MediaCircularBufferTest, GivenRealH264FramesAndManyReaders_WhenStreaming_ThenEveryPinnedFrameHoldsItsOwnBytes) {
    kvtest::TempDir dir;
    const EncodedStream h264 = MakeH264(dir, "1280x720", 4);
    ASSERT_GT(h264.frames.size(), 100u);
    ASSERT_TRUE(h264.keys.front());
    std::size_t total = 0;
    for (const auto& f : h264.frames) total += f.second;

    // About a second of video fits, so eviction by size runs all the time.
    boost::shared_ptr<MediaCircularBuffer> r = Ring(total / 4, 2);
    const int kLoops = 3;
    const std::size_t kFrames = h264.frames.size() * kLoops;
    std::atomic<bool> writerDone(false);
    std::atomic<long> framesRead(0), lostCount(0), mismatches(0);
    const int kReaders = 16;
    std::atomic<int> attached(0);

    auto reader = [&](bool keyOnly) {
        MediaCircularBuffer::Reader rd;
        const Filter filter = keyOnly ? kVideoKey : Filter();
        bool counted = false;
        while (true) {
            if (!rd.IsValid()) {
                rd = r->GetReaderByRelativeTime(BufferOffsetMs(0), kVideoKey);
                if (!rd.IsValid()) {
                    if (writerDone) return;
                    std::this_thread::yield();
                    continue;
                }
                if (!counted) {
                    counted = true;
                    ++attached;
                }
            } else {
                const MediaCircularBuffer::NextResult n = rd.Next(filter);
                if (n == MediaCircularBuffer::Lost) {
                    ++lostCount;
                    continue;
                }
                if (n == MediaCircularBuffer::NoFrame) {
                    if (writerDone) return;
                    std::this_thread::yield();
                    continue;
                }
            }
            boost::shared_ptr<MediaCircularBuffer::LockedReader> pin = rd.Lock();
            if (!pin) continue;
            // The frame time carries the frame's index in the encoded stream.
            const std::size_t index = static_cast<std::size_t>(pin->GetPacket().frameTime) % h264.frames.size();
            const auto& f = h264.frames[index];
            if (pin->size() != f.second || std::memcmp(pin->data(), h264.bytes.data() + f.first, f.second) != 0 ||
                pin->GetPacket().key != h264.keys[index])
                ++mismatches;
            ++framesRead;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) readers.emplace_back(reader, i % 4 == 0);

    std::size_t refused = 0;
    std::size_t written = 0;
    auto writeOne = [&] {
        const std::size_t index = written % h264.frames.size();
        const auto& f = h264.frames[index];
        if (!r->WriteVideoFrame(h264.bytes.data() + f.first, f.second, static_cast<std::int64_t>(written),
                                h264.keys[index], 1000 + static_cast<std::int64_t>(written) * 33))
            ++refused;
        ++written;
    };
    // Readers join a live stream: on a busy machine they may not run before a
    // burst of writes is over, so keep the stream flowing until all follow it.
    const auto attachDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (attached.load() < kReaders && std::chrono::steady_clock::now() < attachDeadline) {
        writeOne();
        std::this_thread::yield();
    }
    EXPECT_EQ(kReaders, attached.load());
    for (std::size_t i = 0; i < kFrames; ++i) writeOne();
    writerDone = true;
    for (std::thread& t : readers) t.join();

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(framesRead.load(), 0);
    EXPECT_LE(r->GetBytes(), total / 4);
    // The time limit keeps about two seconds (plus the frames back to a key frame).
    const std::vector<std::int64_t> left = Times(*r);
    EXPECT_LE(left.size(), 2u * 30 + 31);
    EXPECT_EQ(left.back(), static_cast<std::int64_t>(written - 1));
    EXPECT_EQ(refused, 0u);
}

}  // namespace
