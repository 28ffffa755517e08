// Streams fed by real sources through the driver registry: RTSP from a
// gst-rtsp-server started here, a media file made by ffmpeg, and 100 cameras
// x 3 qualities at once.
#include <gtest/gtest.h>

#include <thread>

#include <device_db/default_protocols.h>
#include <device_db/vid_file_demux/file_source.h>
#include <kvtest/log_capture.h>
#include <kvtest/rtsp_server.h>
#include <utils/time.h>

#include "cc_streams/media_source_manager.h"
#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/media_stream_manager.h"
#include "cc_streams/stream_watch.h"
#include "cc_streams/video_input_device.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

utils::StreamId Cam(int n) { return utils::StreamId(utils::EntityId(Json::Value(n))); }

// Waits on the stream's new-frame signal like a reader does, counting frames.
class FrameCounter : public StreamDispatcherClient {
public:
    explicit FrameCounter(const std::shared_ptr<EncodedStream>& s) : StreamDispatcherClient(s), stream_(s) {}
    // Reads what is new; returns the number of video frames read so far.
    int Poll(unsigned waitMs) {
        for (;;) {
            MoveResult r = placed_ ? stream_->ReadNextFrame(pos_, kVideoFilter) : NoFrame;
            if (!placed_ || r == InvalidPosition) {
                r = stream_->Update(pos_, utils::BufferOffsetMs(0), kVideoFilter);
                placed_ = r != NoFrame;
            }
            if (r == Moved || r == NewSession) {
                ++video_;
                last_ = pos_.GetData();
                continue;
            }
            SubscribeOnNewFrame();
            if (!WaitFor(waitMs)) return video_;
            waitMs = 0;
        }
    }
    bool WaitFrames(int n, int timeoutMs = 15000) {
        const int64_t end = utils::GetMonotonicTimeInMs() + timeoutMs;
        while (Poll(100) < n)
            if (utils::GetMonotonicTimeInMs() > end) return false;
        return true;
    }
    EncodedStream::Meta last_;

private:
    std::shared_ptr<EncodedStream> stream_;
    EncodedStream::Position pos_;
    bool placed_ = false;
    int video_ = 0;
};

}  // namespace

TEST(LiveSources, RtspStreamLifecycle) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer server;
    kvtest::LogCapture log({"stream"});
    st::ClockShift clock;
    st::Core core;
    st::BusRecorder conn(core.bus, "orv.stream.conn.");
    st::BusRecorder vid(core.bus, "vid.");
    auto stream = core.Add(Cam(1), STREAM_QUALITY_HIGH, server.Url("/live", "user", "secret"));
    ASSERT_TRUE(stream);
    EXPECT_FALSE(log.Contains("secret"));  // the URL is logged with its password hidden
    auto control = core.devices.GetVidCtlUnsafe(stream->GetStreamKey());

    FrameCounter reader(stream->GetVideoEncodedStream());
    auto client = stream->AddClient();
    ASSERT_TRUE(reader.WaitFrames(10)) << server.Log();
    EXPECT_EQ(8, reader.last_.video.codec);
    EXPECT_EQ(320, reader.last_.video.width);
    EXPECT_EQ(101, stream->GetAudioParams().codec);
    EXPECT_TRUE(stream->IsStreamConnected());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return conn.Count("orv.stream.conn.s#65536.q#h.on") == 1; }));

    // The wall clock steps an hour each way while streaming: frames keep coming, nothing restarts.
    StreamWatch watch;
    ASSERT_TRUE(watch.Start(&core.streams, 3600000, 3600000, true));
    for (long long step : {3600000LL, -3600000LL}) {
        utils::SetWallClockShiftForTests(step);
        const int before = reader.Poll(0);
        EXPECT_TRUE(reader.WaitFrames(before + 10)) << "step " << step;
        watch.StreamWatchTimerProc(nullptr);
    }
    utils::SetWallClockShiftForTests(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0u, vid.Count("vid.restart.s#65536.q#h"));
    EXPECT_EQ(1u, vid.Count("vid.start.s#65536.q#h"));

    // A camera turned off stays off, clients or not, and the watch leaves it alone.
    stream->TurnStreamOff();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !control->IsStarted(); }));
    clock.Set(30000);
    watch.StreamWatchTimerProc(nullptr);
    core.bus->Post("vid.start.s#65536.q#h", utils::mbus::MsgParams());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(control->IsStarted());
    EXPECT_EQ(0u, vid.Count("vid.restart.s#65536.q#h"));
    stream->TurnStreamOn();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return control->IsStarted(); }));
    clock.Set(0);
    ASSERT_TRUE(reader.WaitFrames(reader.Poll(0) + 5));

    // The camera goes away: its source says so and asks again by itself, so
    // the watch does not restart the stream however old its last frame. The
    // stream keeps the source's words for why until it is online again.
    EXPECT_EQ("", stream->LastSourceFailure());
    server.Kill();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return stream->IsSourceReconnecting(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(stream->IsStreamConnected());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !stream->LastSourceFailure().empty(); }, std::chrono::seconds(30)));
    clock.Set(23000);
    watch.StreamWatchTimerProc(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0u, vid.Count("vid.restart.s#65536.q#h"));
    EXPECT_TRUE(control->IsStarted());

    // The last client's departure stops the source.
    watch.Stop();
    client.reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !control->IsStarted(); }));
    EXPECT_EQ(0u, stream->GetClientsCount());
}

TEST(LiveSources, MediaFileMadeByFfmpeg) {
    const std::string file = flvtest::Make(
        "streams_clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=8000", "-t", "2", "-c:v", "libx264", "-g", "10", "-bf",
                             "0", "-c:a", "aac", "-f", "mp4"});
    vid_file_demux::SetMediaRoot(flvtest::WorkDir());
    st::Core core;
    auto stream = core.Add(Cam(5), STREAM_QUALITY_MEDIUM, "file://" + file);
    ASSERT_TRUE(stream);
    FrameCounter reader(stream->GetVideoEncodedStream());
    auto client = stream->AddClient();
    ASSERT_TRUE(reader.WaitFrames(20));
    EXPECT_EQ(352, stream->GetVideoParams().width);
    EXPECT_EQ(288, stream->GetVideoParams().height);
    EXPECT_EQ(3, stream->GetAudioParams().codec);
    client.reset();
    auto control = core.devices.GetVidCtlUnsafe(stream->GetStreamKey());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !control->IsStarted(); }));
    vid_file_demux::SetMediaRoot(std::string());
}

namespace {
// One pump thread feeds every synthetic source, 10 frames a second each.
class Pump {
public:
    void Add(const boost::shared_ptr<st::FakeSource>& s) {
        std::lock_guard<std::mutex> l(m_);
        sources_.push_back(s);
    }
    void Run() {
        thread_ = std::thread([this] {
            const st::H264Clip& clip = st::Clip();
            device_db::media::StreamParams p;
            p.video = VideoParams(8, 0, 0);
            for (size_t i = 0; !stop_; ++i) {
                std::vector<boost::shared_ptr<st::FakeSource>> all;
                {
                    std::lock_guard<std::mutex> l(m_);
                    all = sources_;
                }
                for (auto& s : all) {
                    // Through the source, which delivers nothing once stopped.
                    if (s->Running()) {
                        if (s->starts.load() != seen_[s.get()]) {  // a (re)start: parameters first
                            seen_[s.get()] = s->starts.load();
                            s->Params(p);
                        }
                        s->Video(clip.frames[i % 5], clip.keys[i % 5] || i % 5 == 0, utils::GetLocalTimeInMs());
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~Pump() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex m_;
    std::vector<boost::shared_ptr<st::FakeSource>> sources_;
    std::map<st::FakeSource*, int> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
}  // namespace

TEST(LiveSources, HundredCamerasThreeQualities) {
    const int threadsBefore = st::ThreadCount();
    st::Core core;
    auto fake = boost::make_shared<st::FakeProtocol>();
    core.protocols->AddProtocol(fake);
    Pump pump;
    std::vector<std::shared_ptr<MediaStream>> streams;
    std::vector<std::string> urls;
    for (int c = 1; c <= 100; ++c)
        for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW}) {
            const std::string url = "fake://c" + std::to_string(c) + "q" + std::to_string(int(q));
            auto s = core.Add(Cam(c), q, url);
            ASSERT_TRUE(s) << url;
            streams.push_back(s);
            urls.push_back(url);
            pump.Add(fake->Get(url));
        }
    EXPECT_EQ(100, core.streams.GetStreamCount());
    pump.Run();
    std::vector<boost::shared_ptr<MediaStreamClient>> clients;
    for (auto& s : streams) clients.push_back(s->AddClient());
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            for (auto& s : streams)
                if (!s->IsStreamConnected()) return false;
            return true;
        },
        std::chrono::seconds(30)));
    const int threadsRunning = st::ThreadCount();
    // One context thread per device control (300), the frame dispatcher, the
    // two buses' own threads and the pump; nothing per frame or per client.
    std::printf("threads: %d before, %d with 300 streams running (+%d)\n", threadsBefore, threadsRunning,
                threadsRunning - threadsBefore);
    EXPECT_LE(threadsRunning - threadsBefore, 300 + 12);
    clients.clear();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            for (auto& s : streams)
                if (s->IsStreamConnected()) return false;
            return true;
        },
        std::chrono::seconds(30)))
        << [&] {
               std::string still;
               for (size_t i = 0; i < streams.size(); ++i)
                   if (streams[i]->IsStreamConnected())
                       still += " " + urls[i] + (fake->Get(urls[i])->Running() ? " (source running)" : "");
               return "still connected:" + still;
           }();
    const int64_t t0 = utils::GetMonotonicTimeInMs();
    core.devices.StopAll();
    core.devices.DeleteAll();
    const int64_t stopMs = utils::GetMonotonicTimeInMs() - t0;
    std::printf("300 device controls detached in %lld ms\n", static_cast<long long>(stopMs));
    EXPECT_LT(stopMs, 30000);
}
