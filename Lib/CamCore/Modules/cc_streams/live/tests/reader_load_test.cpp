// Many readers on one stream of real H.264: 200 readers in one process each
// get every frame in order from a key frame, while one consumer that holds
// its frame loses frames itself and never holds up the stream; a parameter
// change with a frame held goes through at once.
#include <gtest/gtest.h>

#include <future>

#include <kvtest/kvtest.h>
#include <kvtest/latch.h>
#include <utils/time.h>

#include "cc_streams/media_reader_manager.h"
#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/stream_allocator.h"
#include "reader_test_util.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

const StreamKey kKey(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH);

// Live cameras of the test clip and the readers' manager.
struct Live {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    MediaStreamManager streams;
    MediaReaderManager readers{streams};
    const st::H264Clip& clip = st::Clip();
    size_t clipBytes = 0;

    Live() {
        for (const auto& f : clip.frames) clipBytes += f.size();
    }
    std::shared_ptr<MediaStreamEncoded> AddCamera(const StreamKey& key, uint64_t ringBytes, unsigned ringSeconds) {
        MediaStream::InitParams p;
        p.key = key;
        auto camera = std::make_shared<MediaStreamEncoded>(p, allocator.GetDispatcherBus(),
                                                           utils::MediaCircularBuffer::Limits{ringBytes, ringSeconds},
                                                           false, nullptr, bus);
        streams.AddStream(camera);
        camera->SetVideoStreamParams(8);
        camera->SetVideoStreamResolution(320, 240);
        return camera;
    }
};

}  // namespace

TEST(ReaderLoad, TwoHundredReadersAndAConsumerThatHoldsItsFrame) {
    Live live;
    MediaReaderManager& readers = live.readers;
    const st::H264Clip& clip = live.clip;
    // Room for about half the clip: the ring turns over every ten frames.
    auto camera = live.AddCamera(kKey, live.clipBytes / 2, 60);

    const size_t kFrames = clip.frames.size() * 3;
    const int64_t t0 = 100000;
    auto frameOf = [&](int64_t frameTime) { return size_t((frameTime - t0) / 40); };
    std::atomic<size_t> written{0};
    std::atomic<bool> pinnedBytesIntact{false};
    kvtest::Latch holding;

    // Reader 0 holds its third frame until the stream has gone 30 frames on.
    auto slowHold = [&](const EncodedStream::Position& pos, size_t index) {
        if (index != 2) return;
        EncodedStream::LockedReader pin = pos.Lock();
        ASSERT_TRUE(pin.IsValid());
        holding.Open();
        const auto packet = pin.GetData();
        const size_t n = frameOf(packet.data.frameTime);
        kvtest::WaitUntil([&] { return written.load() >= n + 30; }, std::chrono::seconds(30));
        const st::Bytes& want = clip.frames[n % clip.frames.size()];
        pinnedBytesIntact = packet.data.size == want.size() &&
                            std::equal(want.begin(), want.end(), packet.data.data);
    };
    const int threadsBefore = st::ThreadCount();
    std::vector<std::unique_ptr<rt::LoopThread<MediaReader<EncodedStream>>>> loops;
    for (int i = 0; i < 200; ++i) {
        auto reader = readers.GetEncodedReader(kKey, boost::none, boost::none, ZoomControl());
        ASSERT_TRUE(reader);
        loops.emplace_back(new rt::LoopThread<MediaReader<EncodedStream>>(
            reader, i == 0 ? rt::LoopThread<MediaReader<EncodedStream>>::Hold(slowHold) : nullptr));
    }
    EXPECT_EQ(200u, camera->GetClientsCount());

    // The writer keeps step with the 199 others, never with the slow one.
    long long slowestWriteMs = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        const size_t c = i % clip.frames.size();
        const long long before = utils::GetMonotonicTimeInMs();
        ASSERT_TRUE(camera->WriteVideoFrame(clip.frames[c].data(), uint32_t(clip.frames[c].size()), clip.keys[c],
                                            t0 + int64_t(i) * 40))
            << "frame " << i;
        slowestWriteMs = std::max(slowestWriteMs, utils::GetMonotonicTimeInMs() - before);
        written = i + 1;
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            for (size_t r = 1; r < loops.size(); ++r)
                if (loops[r]->Count() <= i) return false;
            return true;
        })) << "frame " << i;
        if (i == 2) {
            ASSERT_TRUE(holding.Wait());
        }
    }
    std::printf("slowest write with a frame held: %lld ms\n", static_cast<long long>(slowestWriteMs));

    for (size_t r = 1; r < loops.size(); ++r) {
        const auto seen = loops[r]->Frames();
        ASSERT_EQ(kFrames, seen.size()) << "reader " << r;
        ASSERT_TRUE(seen.front().key && seen.front().newSession) << "reader " << r;
        for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(t0 + int64_t(i) * 40, seen[i].frameTime) << r << "/" << i;
        EXPECT_EQ(1, loops[r]->Params());
    }

    // The slow one lost frames, started again on a key frame and caught up.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const auto seen = loops[0]->Frames();
        return !seen.empty() && frameOf(seen.back().frameTime) == kFrames - 1;
    }));
    EXPECT_TRUE(pinnedBytesIntact);
    const auto slow = loops[0]->Frames();
    ASSERT_GT(slow.size(), 4u);
    EXPECT_LT(slow.size(), kFrames);
    EXPECT_EQ(t0 + 80, slow[2].frameTime);
    EXPECT_GT(frameOf(slow[3].frameTime), 3u);
    EXPECT_TRUE(slow[3].key);
    for (size_t i = 4; i < slow.size(); ++i) EXPECT_EQ(slow[i - 1].frameTime + 40, slow[i].frameTime);

    loops.clear();
    EXPECT_EQ(0u, camera->GetClientsCount());
    // Every reader's thread has ended (the buses may have started their own).
    EXPECT_TRUE(kvtest::WaitUntil([&] { return st::ThreadCount() <= threadsBefore + 2; }))
        << st::ThreadCount() << " threads, " << threadsBefore << " before";
}

// A parameter change empties the ring; a reader holding a frame meanwhile
// neither blocks it nor loses its bytes.
TEST(ReaderLoad, ParameterChangeWithAFrameHeld) {
    StreamAllocator allocator;
    auto stream = std::make_shared<EncodedStream>(allocator.GetDispatcherBus(), "held",
                                                  utils::MediaCircularBuffer::Limits{1 << 20, 10});
    stream->SetVideoStreamParams(8);
    const st::Bytes bytes(500, 9);
    stream->WriteVideoFrame(bytes.data(), bytes.size(), true, 1000, 0);
    EncodedStream::Position pos;
    ASSERT_EQ(NewSession, stream->Update(pos, utils::BufferOffsetMs(0), kVideoKeyFilter));
    auto pin = std::make_shared<EncodedStream::LockedReader>(pos.Lock());
    ASSERT_TRUE(pin->IsValid());
    auto change = std::async(std::launch::async, [&] { stream->SetVideoStreamResolution(Size{640, 480}); });
    const bool done = change.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    const auto packet = pin->GetData();
    EXPECT_EQ(st::Bytes(packet.data.data, packet.data.data + packet.data.size), bytes);
    pin.reset();  // lets a blocked change finish, so the test ends either way
    change.wait();
    EXPECT_TRUE(done) << "the parameter change waited for the reader";
    EXPECT_EQ(NoFrame, stream->ReadNextFrame(pos, kVideoFilter));  // it stood on the newest frame
    stream->WriteVideoFrame(bytes.data(), bytes.size(), true, 1040, 0);
    EXPECT_EQ(NewSession, stream->ReadNextFrame(pos, kVideoFilter));
    EXPECT_EQ(640, pos.GetData().video.width);
}

// A camera that hands over 1,000 frames at once: its readers take them in
// order, losing only what the ring no longer holds and then only up to the
// next key frame, while the reader of another camera gets each of its frames
// as it comes, the burst going on or not.
TEST(ReaderLoad, ABurstOfAThousandFramesHoldsUpNoOtherCamera) {
    Live live;
    MediaReaderManager& readers = live.readers;
    const st::H264Clip& clip = live.clip;
    const StreamKey otherKey(utils::StreamId(utils::EntityId(Json::Value(2))), STREAM_QUALITY_HIGH);
    const std::vector<std::shared_ptr<MediaStreamEncoded>> cameras = {live.AddCamera(kKey, live.clipBytes / 2, 600),
                                                                      live.AddCamera(otherKey, live.clipBytes / 2, 600)};
    using Loop = rt::LoopThread<MediaReader<EncodedStream>>;
    std::vector<std::unique_ptr<Loop>> burstLoops;
    for (int i = 0; i < 4; ++i) {
        auto reader = readers.GetEncodedReader(kKey, boost::none, boost::none, ZoomControl());
        ASSERT_TRUE(reader);
        burstLoops.emplace_back(new Loop(reader));
    }
    auto otherReader = readers.GetEncodedReader(otherKey, boost::none, boost::none, ZoomControl());
    ASSERT_TRUE(otherReader);
    Loop other(otherReader);

    const int64_t t0 = 100000;
    const size_t kBurst = 1000;
    std::atomic<bool> burstDone{false};
    std::thread burst([&] {
        for (size_t i = 0; i < kBurst; ++i) {
            const size_t c = i % clip.frames.size();
            cameras[0]->WriteVideoFrame(clip.frames[c].data(), uint32_t(clip.frames[c].size()), clip.keys[c],
                                        t0 + int64_t(i) * 40);
        }
        burstDone = true;
    });
    size_t otherFrames = 0;
    for (; otherFrames < 50 || !burstDone.load(); ++otherFrames) {
        const size_t c = otherFrames % clip.frames.size();
        ASSERT_TRUE(cameras[1]->WriteVideoFrame(clip.frames[c].data(), uint32_t(clip.frames[c].size()),
                                                clip.keys[c], t0 + int64_t(otherFrames) * 40));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return other.Count() > otherFrames; })) << "frame " << otherFrames;
    }
    burst.join();
    EXPECT_EQ(otherFrames, other.Count()) << "the other camera's reader lost nothing";

    for (size_t r = 0; r < burstLoops.size(); ++r) {
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            const auto seen = burstLoops[r]->Frames();
            return !seen.empty() && seen.back().frameTime == t0 + int64_t(kBurst - 1) * 40;
        })) << "reader " << r;
        const auto seen = burstLoops[r]->Frames();
        ASSERT_TRUE(seen.front().key) << "reader " << r;
        for (size_t i = 1; i < seen.size(); ++i) {
            ASSERT_GT(seen[i].frameTime, seen[i - 1].frameTime) << r << "/" << i;
            if (seen[i].frameTime != seen[i - 1].frameTime + 40) {
                ASSERT_TRUE(seen[i].key) << "reader " << r << " resumed off a key frame at " << seen[i].frameTime;
            }
        }
    }
}
