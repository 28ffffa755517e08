// The frame dispatcher and the encoded frame buffer: wake-ups, one-shot
// registrations, sessions and the parameters a position carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <kvtest/kvtest.h>
#include <kvtest/latch.h>
#include <kvtest/log_capture.h>

#include "cc_streams/encoded_stream.h"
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

}  // namespace

TEST_F(EncodedStreamTest, ReaderIsWokenOncePerRegistration) {
    Reader reader(stream);
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 1000, 0);  // nobody waits: nothing posted
    EXPECT_FALSE(reader.WaitFor(50));

    reader.SubscribeOnNewFrame();
    EXPECT_FALSE(reader.WaitFor(0));
    stream->WriteVideoFrame(frame.data(), frame.size(), false, 1040, 0);
    EXPECT_TRUE(reader.WaitFor(5000));

    // The registration was used up: the next frame wakes nobody.
    reader.SubscribeOnNewFrame();  // clears the event again...
    stream->RemoveClient(&reader);  // ...and is withdrawn
    stream->WriteVideoFrame(frame.data(), frame.size(), false, 1080, 0);
    EXPECT_FALSE(reader.WaitFor(100));

    reader.Cancel();
    EXPECT_TRUE(reader.WaitFor(0));
    reader.SubscribeOnNewFrame();
    EXPECT_FALSE(reader.WaitFor(0));
}

TEST_F(EncodedStreamTest, SecondRegistrationReplacesAndRemoveWaitsForDelivery) {
    std::atomic<int> first{0}, second{0};
    kvtest::Latch inside, release;
    int key = 0;
    stream->AddClient(&key, [&](const boost::shared_ptr<utils::mbus::Msg>&) {
        ++first;
        return utils::mbus::kKeepSubscription;
    });
    stream->AddClient(&key, [&](const boost::shared_ptr<utils::mbus::Msg>&) {
        ++second;
        inside.Open();
        release.Wait();
        return utils::mbus::kKeepSubscription;
    });
    stream->WriteAudioFrame(frame.data(), frame.size(), 1000, 0);
    ASSERT_TRUE(inside.Wait());
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        stream->RemoveClient(&key);
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // give RemoveClient a chance to return too early
    EXPECT_FALSE(removed);
    release.Open();
    remover.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(0, first.load());
    EXPECT_EQ(1, second.load());
}

// Delivered registrations are recycled for later ones: over rounds of
// registrations with changing keys, each registered key is called once per
// delivery, in key order, and a delivered callback's captures are released
// at once rather than kept with the recycled entry.
TEST_F(EncodedStreamTest, RegistrationsOverManyDeliveries) {
    int keys[4] = {};
    const std::vector<std::vector<int>> rounds = {{0, 1, 2}, {2}, {3, 0}, {1, 2, 3, 0}, {}, {1}};
    std::vector<int> calls;
    std::mutex callsLock;
    auto held = std::make_shared<int>(0);
    int64_t time = 1000;
    for (const std::vector<int>& round : rounds) {
        calls.clear();
        for (int k : round) {
            stream->AddClient(&keys[k], [&, k, held](const boost::shared_ptr<utils::mbus::Msg>&) {
                std::lock_guard<std::mutex> l(callsLock);
                calls.push_back(k);
                return utils::mbus::kKeepSubscription;
            });
        }
        stream->WriteVideoFrame(frame.data(), frame.size(), true, time += 40, 0);
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            std::lock_guard<std::mutex> l(callsLock);
            return calls.size() == round.size();
        }));
        // The delivery has ended once the dispatch lock is free again.
        stream->RemoveClient(&keys[0]);
        std::vector<int> sorted = round;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, calls);
        EXPECT_EQ(1, held.use_count());
    }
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
    // A position on an older frame is lost after a change.
    EncodedStream::Position old;
    ASSERT_NE(NoFrame, stream->Update(old, utils::BufferFrameTime(0), kVideoFilter));
    stream->WriteVideoFrame(frame.data(), frame.size(), false, 2040, 0);
    stream->WriteVideoFrame(frame.data(), frame.size(), false, 2080, 0);
    stream->SetVideoStreamResolution(Size{320, 180});
    stream->WriteVideoFrame(frame.data(), frame.size(), true, 3000, 0);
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
