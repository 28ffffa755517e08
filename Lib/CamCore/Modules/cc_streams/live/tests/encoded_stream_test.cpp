// The frame dispatcher and the encoded frame buffer: wake-ups, sessions and
// the parameters a position carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "cc_streams/encoded_stream.h"
#include "cc_streams/media_reader.h"
#include "cc_streams/stream_allocator.h"
#include "stream_test_util.h"

using namespace cc_stream;
using MCB = utils::MediaCircularBuffer;

namespace {

class Reader : public StreamDispatcherClient {
public:
    using StreamDispatcherClient::StreamDispatcherClient;
};

struct Fixture : ::testing::Test {
    StreamAllocator allocator;  // owns the dispatch bus and its context
    std::shared_ptr<EncodedStream> stream =
        std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "s#1.q#h.t#us", MCB::Limits{1 << 20, 10});
    const st::Bytes frame = st::Bytes(100, 7);
};

using EncodedStreamTest = Fixture;

unsigned Ms(int ms) { return unsigned(kvtest::Scaled(std::chrono::milliseconds(ms)).count()); }

}  // namespace

TEST_F(EncodedStreamTest, ReaderIsWokenByAFrameAfterItsTicket) {
    Reader reader(stream);
    reader.SubscribeOnNewFrame();
    EXPECT_FALSE(reader.WaitFor(0));
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 1000, 0);
    EXPECT_TRUE(reader.WaitFor(5000));

    // A frame from before the ticket is the reader's to find, not to wait for.
    reader.SubscribeOnNewFrame();
    EXPECT_FALSE(reader.WaitFor(50));

    std::thread writer([&] { stream->WriteVideoFrame(frame.data(), frame.size(), false, 1040, 0); });
    EXPECT_TRUE(reader.WaitFor(Ms(10000)));
    writer.join();

    reader.Cancel();
    EXPECT_TRUE(reader.WaitFor(0));
    reader.SubscribeOnNewFrame();
    EXPECT_FALSE(reader.WaitFor(0));
    reader.WakeUp();
    EXPECT_TRUE(reader.WaitFor(0));
}

// One write wakes every reader asleep on the buffer; a reader asleep on
// another buffer sleeps on.
TEST_F(EncodedStreamTest, OneWriteWakesEverySleeper) {
    auto other = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "other", MCB::Limits{1 << 20, 10});
    const int kReaders = 8;
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < kReaders; ++i) readers.emplace_back(new Reader(stream));
    Reader elsewhere(other);
    elsewhere.SubscribeOnNewFrame();
    std::atomic<int> woken{0}, asleep{0};
    std::vector<std::thread> threads;
    for (auto& r : readers) {
        r->SubscribeOnNewFrame();
        threads.emplace_back([&, reader = r.get()] {
            ++asleep;
            if (reader->WaitFor(Ms(20000))) ++woken;
        });
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return asleep.load() == kReaders; }));
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 1000, 0);
    for (auto& t : threads) t.join();
    EXPECT_EQ(kReaders, woken.load());
    EXPECT_FALSE(elsewhere.WaitFor(0));
}

// A reader of two buffers is woken by either; once it is gone, the buffers
// ring only their own doorbells.
TEST_F(EncodedStreamTest, MuxedReaderIsWokenByEitherBuffer) {
    auto audio = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "audio", MCB::Limits{1 << 20, 10});
    {
        MediaReaderMuxer muxer(stream, audio, nullptr, nullptr, nullptr, nullptr, nullptr);
        muxer.SubscribeOnNewFrame();
        EXPECT_FALSE(muxer.WaitFor(0));
        std::thread writer([&] { audio->WriteAudioFrame(frame.data(), frame.size(), 1000, 0); });
        EXPECT_TRUE(muxer.WaitFor(Ms(10000)));
        writer.join();
        muxer.SubscribeOnNewFrame();
        stream->WriteVideoFrame(frame.data(), frame.size(), true, 1000, 0);
        EXPECT_TRUE(muxer.WaitFor(0));
    }
    audio->WriteAudioFrame(frame.data(), frame.size(), 1040, 0);
    stream->WriteVideoFrame(frame.data(), frame.size(), false, 1040, 0);
}

// A recorder's reader sleeps through frames that are not key frames and
// takes them all at its next look; a key frame, WakeUp and Cancel still end
// its wait at once, for a reader of one buffer and of two.
TEST_F(EncodedStreamTest, BatchedReaderIsWokenByKeyFramesOnlyAndTakesEverythingAtItsLook) {
    auto audio = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "audio", MCB::Limits{1 << 20, 10});
    MediaReaderVideo single(stream, nullptr);
    MediaReaderMuxer muxed(stream, audio, nullptr, nullptr, nullptr, nullptr, nullptr);
    int64_t t = 1000;
    for (MediaReader<EncodedStream>* reader : {static_cast<MediaReader<EncodedStream>*>(&single),
                                               static_cast<MediaReader<EncodedStream>*>(&muxed)}) {
        SCOPED_TRACE(reader->ReaderClassName());
        reader->SetBatchInterval(250);
        reader->SubscribeOnNewFrame();
        stream->WriteVideoFrame(frame.data(), frame.size(), false, t += 40, 0);
        audio->WriteAudioFrame(frame.data(), frame.size(), t, 0);
        EXPECT_FALSE(reader->WaitFor(50));
        stream->WriteVideoFrame(frame.data(), frame.size(), true, t += 40, 0);
        EXPECT_TRUE(reader->WaitFor(0));
        reader->SubscribeOnNewFrame();
        reader->WakeUp();
        EXPECT_TRUE(reader->WaitFor(0));
    }
    // Once it is gone, the buffers ring no doorbell of its.
    stream->WriteVideoFrame(frame.data(), frame.size(), true, t + 40, 0);
}

TEST_F(EncodedStreamTest, UndeclaredKindIsRefused) {
    kvtest::LogCapture log({"stream"});
    stream->Post("subtitles");
    EXPECT_TRUE(log.Has("<StreamDispatcher> s#1.q#h.t#us, failed to post event = subtitles"));
}

TEST_F(EncodedStreamTest, KeyFrameRule) {
    EncodedStream::Position pos;
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 5000, 0);
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 5000, 0);  // same time: stored as non-key
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 0, 0);     // time 0: key
    std::vector<bool> keys;
    ASSERT_NE(NoFrame, stream->Update(pos, utils::BufferFrameTime(0), kVideoFilter));
    keys.push_back(pos.GetData().data.key);
    while (stream->ReadNextFrame(pos, kVideoFilter) == Moved) keys.push_back(pos.GetData().data.key);
    EXPECT_EQ((std::vector<bool>{true, false, true}), keys);

    stream->ResetBuffer();
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 5000, 0);  // a key again after the reset
    ASSERT_NE(NoFrame, stream->Update(pos, utils::BufferOffsetMs(0), kVideoFilter));
    EXPECT_TRUE(pos.GetData().data.key);
}

TEST_F(EncodedStreamTest, SessionsAndPositionParameters) {
    kvtest::LogCapture log({"stream"});
    EncodedStream::Position pos;
    EXPECT_EQ(NoFrame, stream->ReadNextFrame(pos, kVideoFilter));
    stream->SetVideoStreamParams(8);
    stream->SetVideoStreamResolution(Size{320, 240});
    stream->SetAudioStreamParams(AudioParams(3, 16000, 1, 2), {0x14, 0x08});
    const uint32_t session = stream->GetSession().value;
    EXPECT_EQ(3u, session);
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 1000, 0);
    EXPECT_EQ(InvalidPosition, stream->ReadNextFrame(pos, kVideoFilter));  // never placed
    ASSERT_EQ(NewSession, stream->Update(pos, utils::BufferOffsetMs(0), kVideoFilter));
    EncodedStream::Meta m = pos.GetData();
    EXPECT_EQ(8, m.video.codec);
    EXPECT_EQ(320, m.video.width);
    EXPECT_EQ(3, m.audio.codec);  // a new session carries both parameter sets
    EXPECT_EQ((std::vector<uint8_t>{0x14, 0x08}), m.audioSetup);
    {
        EncodedStream::LockedReader locked = pos.Lock();
        ASSERT_TRUE(locked.IsValid());
        EXPECT_EQ(frame.size(), locked.GetData().data.size);
        EXPECT_EQ(7, locked.GetData().data.data[0]);
        EXPECT_EQ(-1, locked.GetData().audio.codec);  // a video frame shows only video parameters
        // The block the bytes lie in comes with them, for whoever sends from them after the pin.
        EXPECT_EQ(locked.GetData().data.data, locked.GetData().block.get());
    }
    stream->WriteVideoFrame(frame.data(), frame.size(), false, 1040, 0);
    ASSERT_EQ(Moved, stream->ReadNextFrame(pos, kVideoFilter));
    EXPECT_EQ(-1, pos.GetData().audio.codec);  // later frames of the session: only their own kind
    EXPECT_TRUE(pos.GetData().audioSetup.empty());

    // Unchanged video parameters keep the ring; audio parameters always start a session.
    stream->SetVideoStreamParams(8);
    stream->SetVideoStreamResolution(Size{320, 240});
    EXPECT_EQ(session, stream->GetSession().value);
    stream->SetAudioStreamParams(AudioParams(3, 16000, 1, 2), {0x14, 0x08});
    EXPECT_EQ(session + 1, stream->GetSession().value);
    // The position stood on the newest frame: nothing, then the new session.
    EXPECT_EQ(NoFrame, stream->ReadNextFrame(pos, kVideoFilter));
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 2000, 0);
    EXPECT_EQ(NewSession, stream->ReadNextFrame(pos, kVideoFilter));
    // A change of picture size keeps the frames of the old size: a position
    // on an older frame reads them with their size, and meets the new
    // session at the first frame of the new size.
    EncodedStream::Position old;
    ASSERT_NE(NoFrame, stream->Update(old, utils::BufferFrameTime(0), kVideoFilter));
    stream->WriteVideoFrame(frame.data(), frame.size(), false, 2040, 0);
    stream->WriteVideoFrame(frame.data(), frame.size(), false, 2080, 0);
    stream->SetVideoStreamResolution(Size{320, 180});
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 3000, 0);
    stream->SetVideoStreamResolution(Size{320, 240});
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 4000, 0);
    struct Seen {
        MoveResult result;
        int64_t time;
        int32_t height;
    };
    const std::vector<Seen> expected = {
        {Moved, 2040, 240}, {Moved, 2080, 240}, {NewSession, 3000, 180}, {NewSession, 4000, 240}};
    for (const Seen& e : expected) {
        SCOPED_TRACE(e.time);
        EXPECT_EQ(e.result, stream->ReadNextFrame(old, kVideoFilter));
        EXPECT_EQ(e.time, old.GetData().data.frameTime);
        EXPECT_EQ(e.height, old.GetData().video.height);
    }
    // A change of codec empties the buffer: a position on an older frame is lost.
    stream->WriteVideoFrame(frame.data(), frame.size(), false, 4040, 0);
    ASSERT_NE(NoFrame, stream->Update(old, utils::BufferFrameTime(4000), kVideoFilter));
    stream->SetVideoStreamParams(9);
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 5000, 0);
    EXPECT_EQ(InvalidPosition, stream->ReadNextFrame(old, kVideoFilter));

    stream->SetBufferLimit(0);
    EXPECT_TRUE(log.Has("<EncodedStream> Failed to update buffer time limit, s#1.q#h.t#us"));
    EXPECT_EQ(10u, stream->GetBufferLimit());
}

TEST(EncodedStreamLog, LimitsAtCreation) {
    kvtest::LogCapture log({"stream"});
    StreamAllocator allocator;
    EncodedStream s(allocator.GetDispatcherBus(), "x", MCB::Limits{10485760, 10});
    EXPECT_TRUE(log.Has("<EncodedStream> Created x, limits: hard = 10240KiB, soft = 10s"));
}
