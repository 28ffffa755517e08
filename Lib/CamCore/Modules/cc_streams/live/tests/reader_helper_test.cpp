// The reader helper: start rules, one frame in flight, cancellation during a
// send, refusing new parameters, and restarting after a wait.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/time.h>

#include "cc_streams/media_reader_helper.h"
#include "cc_streams/media_reader_manager.h"
#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/stream_allocator.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

const utils::StreamId kCam(utils::EntityId(Json::Value(1)));

class Consumer : public MediaReaderHelper {
public:
    explicit Consumer(MediaReaderManager& m, bool async = false) : MediaReaderHelper(m), async_(async) {
        name_ = "consumer";
    }
    ~Consumer() override {
        Cancel();
        WaitForFinished();
    }
    std::vector<int64_t> Sent() {
        std::lock_guard<std::mutex> l(m_);
        return sent_;
    }
    std::atomic<bool> refuseParams{false};
    std::atomic<int> params{0};

protected:
    bool ContinueAfterParamsChanged(const EncodedStream::Meta&) override {
        ++params;
        return !refuseParams;
    }
    bool CheckFrame(const EncodedStream::Meta&) override { return true; }
    bool PackFrame(const EncodedStream::Packet& p) override {
        packed_ = p.data.frameTime;
        return p.data.data != nullptr && p.data.size > 0;
    }
    bool SendFrame() override {
        {
            std::lock_guard<std::mutex> l(m_);
            sent_.push_back(packed_);
        }
        return async_ ? WaitSend() : true;
    }

private:
    bool async_;
    int64_t packed_ = 0;
    std::mutex m_;
    std::vector<int64_t> sent_;
};

struct HelperTest : ::testing::Test {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    MediaStreamManager streams;
    MediaReaderManager readers{streams};
    std::shared_ptr<MediaStreamEncoded> stream;
    const st::Bytes bytes = st::Bytes(32, 3);
    ConverterInfo info;

    void SetUp() override {
        MediaStream::InitParams p;
        p.key = StreamKey(kCam, STREAM_QUALITY_HIGH);
        stream = std::make_shared<MediaStreamEncoded>(p, allocator.GetDispatcherBus(),
                                                      utils::MediaCircularBuffer::Limits{1 << 20, 10}, false, nullptr, bus);
        stream->SetVideoStreamParams(8);
        stream->SetVideoStreamResolution(320, 240);
        streams.AddStream(stream);
        info.key = p.key;
    }
    void V(int64_t t, bool key) { stream->GetVideoEncodedStream()->WriteVideoFrame(bytes.data(), bytes.size(), key, t, 0); }
    void A(int64_t t) { stream->GetVideoEncodedStream()->WriteAudioFrame(bytes.data(), bytes.size(), t, 0); }
};

}  // namespace

TEST_F(HelperTest, LiveStartWaitsForTheNextKeyFrame) {
    V(100, true);
    V(140, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // written before the call, in an earlier ms
    Consumer c(readers);
    ASSERT_TRUE(c.Run(-1, info, false));
    EXPECT_FALSE(c.Run(-1, info, false));  // already running
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    V(180, false);  // not a key frame: skipped
    V(220, true);
    V(260, false);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.Sent().size() == 2; }));
    EXPECT_EQ((std::vector<int64_t>{220, 260}), c.Sent());
}

TEST_F(HelperTest, FirstFrameOnlyThenStops) {
    V(100, true);
    V(140, false);
    Consumer c(readers);
    ASSERT_TRUE(c.Run(0, info, true));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !c.IsRunning(); }));
    EXPECT_EQ((std::vector<int64_t>{100}), c.Sent());
    // A task that ended by itself: the next Run starts a new one.
    ASSERT_TRUE(c.Run(0, info, true));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.Sent().size() == 2; }));
}

TEST_F(HelperTest, OneFrameInFlightAndCancelDuringSend) {
    kvtest::LogCapture log({"stream"});
    V(100, true);
    V(140, false);
    V(180, false);
    Consumer c(readers, /*async=*/true);
    ASSERT_TRUE(c.Run(0, info, false));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.Sent().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1u, c.Sent().size());  // waits for the transport
    EXPECT_TRUE(c.WakeUpSend());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.Sent().size() == 2; }));
    c.Cancel();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !c.IsRunning(); }));
    EXPECT_TRUE(log.Contains("Failed to wait send data"));
    EXPECT_TRUE(log.Contains("loop stopped with critical error"));
    // A viewer gone while a frame was in flight is no error of the server's.
    EXPECT_TRUE(log.Lines(orvlog::Error).empty()) << ::testing::PrintToString(log.Lines());
    EXPECT_FALSE(c.Run(0, info, false));  // cancelled until waited for
    c.WaitForFinished();
    EXPECT_TRUE(c.WakeUpSend());
    EXPECT_FALSE(c.WakeUpSend());  // one already queued
    c.WaitForFinished();
    EXPECT_TRUE(c.Run(0, info, false));
}

// A transport that never answers ends the run after the send time-out, and
// a step of the wall clock meanwhile neither shortens nor stretches it.
TEST_F(HelperTest, UnansweredSendTimesOut) {
    kvtest::LogCapture log({"stream"});
    V(100, true);
    Consumer c(readers, /*async=*/true);
    c.SetSendTimeout(400);
    ASSERT_TRUE(c.Run(0, info, false));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.Sent().size() == 1; }));
    utils::SetWallClockShiftForTests(-3600000);
    const bool ended = kvtest::WaitUntil([&] { return !c.IsRunning(); }, std::chrono::seconds(10));
    utils::SetWallClockShiftForTests(0);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(log.Contains("WaitSend: the frame was not sent in 400 ms"));
    EXPECT_TRUE(log.Contains("Failed to wait send data"));
    EXPECT_TRUE(log.Contains("loop stopped with critical error"));
    EXPECT_EQ(3u, log.Lines(orvlog::Error).size()) << ::testing::PrintToString(log.Lines());
    c.WaitForFinished();
    EXPECT_TRUE(c.Run(0, info, false));  // a consumer may start again
}

TEST_F(HelperTest, RefusedParametersEndQuietly) {
    kvtest::LogCapture log({"stream"});
    V(100, true);
    Consumer c(readers);
    c.refuseParams = true;
    ASSERT_TRUE(c.Run(0, info, false));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !c.IsRunning(); }));
    EXPECT_TRUE(c.Sent().empty());
    EXPECT_TRUE(log.Contains("Stopped on params changed"));
    EXPECT_FALSE(log.Contains("loop stopped with critical error"));

    ConverterInfo none;  // names no stream
    Consumer d(readers);
    EXPECT_FALSE(d.Run(0, none, false));
    EXPECT_TRUE(log.Contains("Run: no reader"));
}
