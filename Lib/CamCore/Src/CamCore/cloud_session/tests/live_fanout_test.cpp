// The shared live reader of a camera stream: one reader and one packed frame
// for every viewer; a viewer that leaves, or whose connection lags, changes
// nothing for the others; the last one to leave stops the reader.
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_encoded.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/stream_allocator.h>
#include <utils/mbus/msgbus.h>

#include "cloud_session/live_fanout.h"
#include "cloud_session/processor.h"
#include "nk_test_util.h"

namespace {

const utils::StreamId kFanoutCam(utils::EntityId(Json::Value(3)));

// A viewer that takes every frame and remembers the packets it got.
class RecordingViewer : public cloud_session::LiveViewer {
public:
    bool OnStreamParams(const cc_stream::EncodedStream::Meta&) override { return true; }
    bool OnLiveFrame(const cloud_session::LiveFramePtr& frame, const cc_stream::EncodedStream::Packet&,
                     bool* kick) override {
        std::lock_guard<std::mutex> l(m_);
        frames_.push_back(frame);
        *kick = true;
        return true;
    }
    void Kick() override { ++kicks; }
    std::vector<cloud_session::LiveFramePtr> Frames() {
        std::lock_guard<std::mutex> l(m_);
        return frames_;
    }
    size_t Count() { return Frames().size(); }
    std::atomic<int> kicks{0};

private:
    std::mutex m_;
    std::vector<cloud_session::LiveFramePtr> frames_;
};

// A viewer whose kicks belong to a kernel's I/O thread: it counts those
// that came on another thread, or after it left.
class KernelViewer : public RecordingViewer {
public:
    explicit KernelViewer(CNetworkKernelBase& k) : kernel(k) {}
    CNetworkKernelBase* KickKernel() override { return &kernel; }
    void Kick() override {
        if (!kernel.IsCurrentThreadNk()) ++offThread;
        if (left) ++afterLeaving;
        RecordingViewer::Kick();
    }
    CNetworkKernelBase& kernel;
    std::atomic<int> offThread{0}, afterLeaving{0};
    std::atomic<bool> left{false};
};

int64_t VideoTimeOf(const cloud_session::LiveFramePtr& f) {
    return proxy_client::ReadI64(f->packet.Data() + 9);
}

struct LiveFanoutTest : ::testing::Test {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    cc_stream::StreamAllocator allocator;
    std::shared_ptr<cc_stream::MediaStreamManager> streams = std::make_shared<cc_stream::MediaStreamManager>();
    std::shared_ptr<cc_stream::MediaReaderManager> readers =
        std::make_shared<cc_stream::MediaReaderManager>(*streams);
    std::shared_ptr<cc_stream::MediaStreamEncoded> stream;
    cloud_session::SessionEnv env;
    cc_stream::ConverterInfo info;
    const std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 7);
    int64_t time = 1000;

    void SetUp() override {
        cc_stream::MediaStream::InitParams p;
        p.key = cc_stream::StreamKey(kFanoutCam, STREAM_QUALITY_HIGH);
        stream = std::make_shared<cc_stream::MediaStreamEncoded>(
            p, allocator.GetDispatcherBus(), utils::MediaCircularBuffer::Limits{1 << 22, 60}, false, nullptr, bus);
        stream->SetVideoStreamParams(8);
        stream->SetVideoStreamResolution(320, 240);
        streams->AddStream(stream);
        env.streams = streams;
        env.readers = readers;
        info.key = p.key;
    }
    // Writes a frame and waits until the viewer has it.
    void Frame(bool key, RecordingViewer& until) {
        const size_t had = until.Count();
        time += 40;
        stream->GetVideoEncodedStream()->WriteVideoFrame(bytes.data(), bytes.size(), key, time, 0);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return until.Count() > had; }));
    }
    cloud_session::LiveFanouts::Key Key() {
        const auto key = cloud_session::LiveFanouts::SharedKey(info, 0x11, *readers);
        EXPECT_TRUE(key.is_initialized());
        return key ? *key : cloud_session::LiveFanouts::Key();
    }
};

}  // namespace

TEST_F(LiveFanoutTest, ViewersShareOneReaderAndOnePacketAndTheLastOneToLeaveStopsIt) {
    cloud_session::LiveFanouts& fanouts = *env.liveFanouts;
    RecordingViewer a, b;
    const auto fa = fanouts.Join(&a, Key(), info, env, *readers);
    const auto fb = fanouts.Join(&b, Key(), info, env, *readers);
    ASSERT_TRUE(fa);
    EXPECT_EQ(fa, fb);
    EXPECT_EQ(1u, fanouts.Count());
    Frame(true, a);
    Frame(false, a);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return b.Count() == 2; }));
    // Packed once: both viewers hold the same packet.
    EXPECT_EQ(a.Frames()[1], b.Frames()[1]);
    EXPECT_EQ(time, VideoTimeOf(b.Frames()[1]));
    EXPECT_EQ(0x19u, proxy_client::ReadU32(a.Frames()[0]->packet.Data() + 20));

    // One leaves; the other goes on alone on the same reader.
    fanouts.Leave(fa, &a);
    EXPECT_EQ(1u, fanouts.Count());
    Frame(false, b);
    Frame(false, b);
    EXPECT_EQ(2u, a.Count());
    EXPECT_EQ(4u, b.Count());

    // Transcoding is no one's to share.
    cc_stream::ConverterInfo scaled = info;
    cc_stream::VideoOutputConvertedParams v;
    v.codec = 8;
    v.width = 160;
    v.height = 120;
    scaled.video = v;
    EXPECT_FALSE(cloud_session::LiveFanouts::SharedKey(scaled, 0x11, *readers));

    fanouts.Leave(fb, &b);
    EXPECT_EQ(0u, fanouts.Count());
    EXPECT_FALSE(fb->IsRunning());
    // A new viewer starts a new reader.
    RecordingViewer c;
    const auto fc = fanouts.Join(&c, Key(), info, env, *readers);
    ASSERT_TRUE(fc);
    EXPECT_NE(fb, fc);
    fanouts.Leave(fc, &c);
}

TEST_F(LiveFanoutTest, ALaggingViewerDropsToTheNextKeyFrameWhileTheOtherGetsEveryFrame) {
    RecordingViewer fast;
    const auto ff = env.liveFanouts->Join(&fast, Key(), info, env, *readers);
    ASSERT_TRUE(ff);
    // Written before the slow viewer joins: not its start.
    Frame(true, fast);
    // A processor without a connection sends nothing: its viewer's queue only grows.
    CCamCoreProcessor processor(env);
    CamCoreLiveMediaReaderHelper slow(&processor, *readers, env);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later ms than that frame
    ASSERT_TRUE(slow.Run(-1, info, 0x11, false));
    EXPECT_EQ(1u, env.liveFanouts->Count());
    Frame(false, fast);  // no key frame yet: the slow viewer waits
    EXPECT_EQ(0u, slow.DroppedFrames());

    const size_t limit = CamCoreLiveMediaReaderHelper::kMaxQueuedFrames;
    Frame(true, fast);
    for (size_t i = 0; i < limit + 9; ++i) Frame(false, fast);
    // The key frame and limit - 1 deltas were queued; the next delta found
    // the queue full: all of them went, and the deltas up to the next key frame.
    EXPECT_EQ(limit + 10, slow.DroppedFrames());
    Frame(true, fast);
    for (int i = 0; i < 5; ++i) Frame(false, fast);
    EXPECT_EQ(limit + 10, slow.DroppedFrames());
    EXPECT_TRUE(slow.IsActive());
    // The fast viewer got every frame, in order.
    const auto got = fast.Frames();
    ASSERT_EQ(size_t(3 + limit + 9 + 6), got.size());
    for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(VideoTimeOf(got[i - 1]) + 40, VideoTimeOf(got[i]));

    slow.StopAndWait();
    EXPECT_FALSE(slow.IsActive());
    EXPECT_EQ(1u, env.liveFanouts->Count());
    Frame(false, fast);
    env.liveFanouts->Leave(ff, &fast);
    EXPECT_EQ(0u, env.liveFanouts->Count());
}

TEST_F(LiveFanoutTest, ALaterViewerJudgesAResolutionChangeByTheParametersItJoinedWith) {
    RecordingViewer first;
    const auto f = env.liveFanouts->Join(&first, Key(), info, env, *readers);
    ASSERT_TRUE(f);
    Frame(true, first);
    CCamCoreProcessor processor(env);
    CamCoreLiveMediaReaderHelper later(&processor, *readers, env);
    ASSERT_TRUE(later.Run(-1, info, 0x11, false));
    Frame(true, first);
    EXPECT_TRUE(later.IsActive());
    // The camera changes its resolution: the later viewer's frames end (its
    // connection stays), the reader goes on for the first one.
    stream->SetVideoStreamResolution(640, 480);
    Frame(true, first);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !later.IsActive(); }));
    Frame(false, first);
    EXPECT_EQ(1u, env.liveFanouts->Count());
    later.StopAndWait();
    env.liveFanouts->Leave(f, &first);
}

TEST_F(LiveFanoutTest, ViewersOfAKernelAreKickedOnItsThreadOnceAFrameAndNotAfterLeaving) {
    nktest::Kernel kernel;
    KernelViewer a(kernel.k), b(kernel.k);
    RecordingViewer plain;  // names no kernel: kicked on the fan-out's task
    const auto f = env.liveFanouts->Join(&a, Key(), info, env, *readers);
    ASSERT_TRUE(f);
    env.liveFanouts->Join(&b, Key(), info, env, *readers);
    env.liveFanouts->Join(&plain, Key(), info, env, *readers);
    for (int i = 0; i < 5; ++i) Frame(i == 0, plain);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return a.kicks == 5 && b.kicks == 5 && plain.kicks == 5; }));
    EXPECT_EQ(0, a.offThread + b.offThread);

    // The I/O thread is held while a frame's kicks wait for it; one viewer
    // leaves meanwhile: the other is kicked once the thread is free, the
    // one that left never.
    std::promise<void> release;
    std::atomic<bool> held{false};
    std::thread holder([&] {
        nktest::RunOnNk(kernel.k, [&] {
            held = true;
            release.get_future().wait_for(std::chrono::seconds(30));
        });
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return held.load(); }));
    Frame(false, plain);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return plain.kicks == 6; }));
    env.liveFanouts->Leave(f, &a);
    a.left = true;
    EXPECT_EQ(5, b.kicks.load());
    release.set_value();
    holder.join();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return b.kicks == 6; }));
    nktest::RunOnNk(kernel.k, [] {});
    EXPECT_EQ(5, a.kicks.load());
    EXPECT_EQ(0, a.afterLeaving.load());
    EXPECT_EQ(0, b.offThread.load());
    env.liveFanouts->Leave(f, &b);
    env.liveFanouts->Leave(f, &plain);
}
