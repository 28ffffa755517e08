// The stream registry, the source manager and its handlers, the device
// controls and their registry, and the stream watch, with sources the test
// drives by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/time.h>

#include "cc_streams/media_source_manager.h"
#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/media_stream_manager.h"
#include "cc_streams/stream_services.h"
#include "cc_streams/stream_watch.h"
#include "cc_streams/video_input_device.h"
#include "stream_test_util.h"

using namespace cc_stream;

namespace {

// Camera n's streams, as the core names them.
utils::StreamId Cam(int n) { return utils::CameraStreamId(utils::EntityId(n)); }

struct Rig : ::testing::Test {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    boost::shared_ptr<st::FakeProtocol> fake = boost::make_shared<st::FakeProtocol>();
    std::shared_ptr<device_db::ProtocolManager> protocols = [this] {
        auto p = std::make_shared<device_db::ProtocolManager>();
        p->AddProtocol(fake);
        return p;
    }();
    MediaSourceManager sources{bus, protocols, nullptr};
    MediaStreamManager streams;
    VideoInputDeviceManager devices{bus, &streams};
    st::ClockShift clock;

    std::string Url(const utils::StreamId& id, StreamQuality q) {
        return "fake://cam" + std::to_string(id.AsInt()) + "/" + std::to_string(int(q));
    }
    std::shared_ptr<MediaSourceWrapper> Add(const utils::StreamId& id, StreamQuality q, bool timestampCtl = false,
                                            const std::string& secondary = {}, uint32_t maxFrameSize = 0) {
        MediaStreamSettings s;
        s.key = StreamKey(id, q);
        s.name = "camera";
        s.timestampControl = timestampCtl;
        MediaSourceSettings src;
        src.primary.url = Url(id, q);
        src.primary.video_max_frame_size = maxFrameSize;
        if (!secondary.empty()) {
            src.secondary = device_db::media::SourceSettings();
            src.secondary->url = secondary;
        }
        auto w = sources.AddStreamWithSource(s, src);
        if (w && !devices.AddVideoInputDevice(w)) {
            sources.RemoveStream(s.key);  // as the core does: the key stays free
            return nullptr;
        }
        return w;
    }
    boost::shared_ptr<st::FakeSource> Src(const utils::StreamId& id, StreamQuality q) { return fake->Get(Url(id, q)); }
    void KeyFrame(const boost::shared_ptr<st::FakeSource>& s, size_t i = 0) {
        const st::H264Clip& clip = st::Clip();
        s->Video(clip.frames[i % clip.frames.size()], clip.keys[i % clip.frames.size()], utils::GetLocalTimeInMs());
    }
    // Every plug-in call the watch makes (the offline notice) counts in *calls.
    static void CountPluginCalls(std::atomic<int>* calls) {
        StreamServices services;
        services.runPlugin = [calls](const std::string&, const std::string&, const Json::Value&,
                                     std::string*) -> boost::optional<bool> {
            ++*calls;
            return true;
        };
        SetStreamServices(services);
    }
    void Feed(const boost::shared_ptr<st::FakeSource>& s) {
        device_db::media::StreamParams p;
        p.video = cc_stream::VideoParams(8, 0, 0);
        s->Params(p);
        KeyFrame(s);
    }
    // The same, and a second picture 40 ms after the first: the camera's
    // pace is known, so a silence after them is one (after a first picture
    // alone nothing says how long the next one takes).
    void FeedPaced(const boost::shared_ptr<st::FakeSource>& s) {
        Feed(s);
        const st::H264Clip& clip = st::Clip();
        s->Video(clip.frames[1], clip.keys[1], utils::GetLocalTimeInMs() + 40);
    }
};

using ControlTest = Rig;

}  // namespace

TEST_F(ControlTest, ClientsStartAndStopTheSource) {
    auto w = Add(Cam(1), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(w);
    MediaStream* stream = w->GetStream().get();
    auto src = Src(Cam(1), STREAM_QUALITY_HIGH);
    auto es = stream->GetVideoEncodedStream();
    auto client = stream->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return src->Running(); }));
    Feed(src);
    EncodedStream::Position pos;
    ASSERT_EQ(NewSession, es->Update(pos, utils::BufferOffsetMs(0), kVideoFilter));
    EXPECT_TRUE(stream->IsStreamConnected());
    client.reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !src->Running(); }));
    EXPECT_FALSE(stream->IsStreamConnected());
    EXPECT_EQ(1, src->starts.load());
}

// The stream's buffer (10 MiB by default) takes every frame the camera's
// source takes, up to its "videoMaxFrameSize" (without one, the source's own
// cap) or its first size, whichever is larger; a larger one is counted with
// the setting that makes room for it, and so are the pictures built on it.
TEST_F(ControlTest, GivenFramesAboveTheBuffersFirstSize_ThenTheyAreTakenUpToTheCamerasFrameCap) {
    kvtest::LogCapture log({"stream"});
    struct Case {
        uint32_t maxFrameSize;  // the camera's "videoMaxFrameSize"
        size_t frame;
        bool taken;
    };
    const size_t MiB = 1 << 20;
    const std::vector<Case> cases = {{0, 12 * MiB, true},
                                     {0, device_db::media::kDefaultVideoFrameCap, true},
                                     {0, device_db::media::kDefaultVideoFrameCap + 1, false},
                                     {uint32_t(20 * MiB), 18 * MiB, true},
                                     {uint32_t(4 * MiB), 5 * MiB, true},  // within the buffer's first size
                                     {uint32_t(4 * MiB), 11 * MiB, false}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        auto w = Add(Cam(int(i) + 1), STREAM_QUALITY_HIGH, false, {}, c.maxFrameSize);
        ASSERT_TRUE(w);
        MediaStream* stream = w->GetStream().get();
        auto src = Src(Cam(int(i) + 1), STREAM_QUALITY_HIGH);
        auto client = stream->AddClient();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return src->Running(); }));
        Feed(src);
        const st::H264Clip& clip = st::Clip();
        st::Bytes big = clip.frames[0];
        big.resize(c.frame);
        const int64_t now = utils::GetLocalTimeInMs();
        src->Video(big, true, now + 40);
        src->Video(clip.frames[1], false, now + 80);
        // A key frame refused, and the picture after it, which is built on it.
        EXPECT_EQ(c.taken ? 0u : 2u, stream->GetDroppedFrames());
        auto es = stream->GetVideoEncodedStream();
        EncodedStream::Position pos;
        es->Update(pos, utils::BufferFrameTime(0), kVideoKeyFilter);
        size_t largest = 0;
        MoveResult moved = Moved;
        do {
            EncodedStream::LockedReader r = pos.Lock();
            if (r.IsValid()) largest = std::max<size_t>(largest, size_t(r.GetData().data.size));
        } while ((moved = es->ReadNextFrame(pos, kVideoFilter)) == Moved || moved == NewSession);
        EXPECT_EQ(c.taken ? c.frame : clip.frames[0].size(), largest);
    }
    EXPECT_TRUE(log.Contains("larger than the stream's buffer takes, 10485760 bytes (set the camera's "
                             "\"videoMaxFrameSize\" to its size or more"));
}

TEST_F(ControlTest, RequestsInOrder) {
    kvtest::LogCapture log({"stream"});
    auto w = Add(Cam(1), STREAM_QUALITY_HIGH);
    MediaStream* s = w->GetStream().get();
    auto src = Src(Cam(1), STREAM_QUALITY_HIGH);
    auto control = devices.GetVidCtlUnsafe(s->GetStreamKey());
    auto client = s->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return control->IsStarted(); }));
    bus->Post("vid.start.s#1.q#h", utils::mbus::MsgParams());  // already running
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("OnStartVideoStream: already started MSE[s#1.q#h]"); }));
    EXPECT_EQ(1, src->starts.load());

    s->TurnStreamOff();  // stops although a client remains
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !src->Running(); }));
    EXPECT_TRUE(s->IsStreamTurnedOff());
    bus->Post("vid.start.s#1.q#h", utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("OnStartVideoStream: stream is turned off"); }));
    EXPECT_FALSE(src->Running());
    s->TurnStreamOn();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return src->Running(); }));

    s->Restart();  // with a client: stopped and started again
    ASSERT_TRUE(kvtest::WaitUntil([&] { return src->starts.load() == 3 && src->Running(); }));
    client.reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !src->Running(); }));
    s->Restart();  // without a client: nothing starts
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("OnRestartVideo: End MSE[s#1.q#h]"); }));
    EXPECT_EQ(3, src->starts.load());

    // A source that refuses to start leaves the control idle; the next request tries again.
    src->failStart = true;
    client = s->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("can't start video stream! MSE[s#1.q#h]"); }));
    EXPECT_FALSE(control->IsStarted());
    src->failStart = false;
    s->Restart();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return control->IsStarted(); }));

    // Starts disabled: start and restart refused, stop still works.
    control->IgnoreStartEvents();
    s->Restart();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("OnRestartVideo: disable auto restart"); }));
    EXPECT_TRUE(src->Running());
    client.reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !src->Running(); }));
    client = s->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("OnStartVideoStream: stopping. Start disabled"); }));
    EXPECT_FALSE(src->Running());
}

TEST_F(ControlTest, LostStopIsMadeGood) {
    // A client that comes and goes while the control's queue is full: the stop
    // request may not fit, but the wanted state is reconciled by what is handled.
    auto w = Add(Cam(1), STREAM_QUALITY_HIGH);
    MediaStream* s = w->GetStream().get();
    auto src = Src(Cam(1), STREAM_QUALITY_HIGH);
    auto client = s->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return src->Running(); }));
    for (int i = 0; i < 200; ++i) bus->Post("vid.start.s#1.q#h", utils::mbus::MsgParams());  // floods the queue
    client.reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !src->Running(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(src->Running());
}

TEST_F(ControlTest, RegistryRules) {
    kvtest::LogCapture log({"stream"});
    auto w = Add(Cam(1), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(w);
    EXPECT_FALSE(Add(Cam(1), STREAM_QUALITY_HIGH));  // the source manager refuses the key again
    EXPECT_TRUE(log.Contains("stream: [s#1.q#h], exception: stream already exists"));
    EXPECT_FALSE(devices.AddVideoInputDevice(w));
    EXPECT_TRUE(log.Contains("AddVideoInputDevice: Video input device already exists! Error!"));
    EXPECT_FALSE(devices.AddVideoInputDevice(nullptr));
    EXPECT_EQ(1u, devices.Count());

    auto client = w->GetStream()->AddClient();
    auto src = Src(Cam(1), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return src->Running(); }));
    devices.StopAll();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !src->Running(); }));
    EXPECT_FALSE(Add(Cam(2), STREAM_QUALITY_HIGH));  // refused silently after StopAll
    const int64_t t0 = NowMs();
    devices.DeleteAll();
    EXPECT_LT(NowMs() - t0, 5000);
    EXPECT_EQ(0u, devices.Count());
    devices.DeleteAll();
    client.reset();
}

// The limit is of cameras: the last camera that fits gets its medium, low
// and preview streams too, and nothing is said; the next camera is refused
// (its device too), said once, and fits once a camera has gone.
TEST_F(ControlTest, GivenTheCameraLimit_WhenTheLastCameraAddsItsOtherStreams_ThenOnlyTheNextCameraIsRefused) {
    kvtest::LogCapture log({"stream"});
    const int limit = MediaStreamManager::kMaxCameras;
    for (int n = 1; n <= limit; ++n) ASSERT_TRUE(Add(Cam(n), STREAM_QUALITY_HIGH)) << n;
    EXPECT_TRUE(Add(Cam(limit), STREAM_QUALITY_MEDIUM));
    EXPECT_TRUE(Add(Cam(limit), STREAM_QUALITY_LOW));
    MediaStreamSettings preview;
    preview.key = StreamKey(Cam(limit), STREAM_QUALITY_HIGH, true);
    preview.name = "camera";
    MediaSourceSettings src;
    src.primary.url = "fake://preview";
    auto w = sources.AddStreamWithSource(preview, src);
    ASSERT_TRUE(w);
    EXPECT_TRUE(devices.AddVideoInputDevice(w));
    EXPECT_EQ(limit, streams.GetStreamCount());
    EXPECT_FALSE(log.Contains("cameras are served"));

    for (int n = limit + 1; n <= limit + 2; ++n) {
        EXPECT_FALSE(Add(Cam(n), STREAM_QUALITY_HIGH)) << n;
        EXPECT_FALSE(Add(Cam(n), STREAM_QUALITY_MEDIUM)) << n;
        EXPECT_EQ(nullptr, streams.GetVideoStream(Cam(n), STREAM_QUALITY_HIGH));
        EXPECT_FALSE(devices.GetVidCtl(StreamKey(Cam(n), STREAM_QUALITY_HIGH)));
    }
    EXPECT_EQ(size_t(limit + 3), devices.Count());
    EXPECT_EQ(1u, log.Count("at most 4096 cameras are served: [s#" + std::to_string(Cam(limit + 1).AsInt()) +
                            ".q#h] is refused, as is every camera added while the list is full"))
        << ::testing::PrintToString(log.Lines(orvlog::Warning));
    EXPECT_EQ(1u, log.Count("cameras are served"));

    ASSERT_TRUE(devices.RemoveVideoInputDevice(StreamKey(Cam(1), STREAM_QUALITY_HIGH)));
    sources.RemoveStream(StreamKey(Cam(1), STREAM_QUALITY_HIGH));
    EXPECT_TRUE(Add(Cam(limit + 1), STREAM_QUALITY_HIGH));
    EXPECT_EQ(limit, streams.GetStreamCount());
}

TEST_F(ControlTest, SourceManagerFailuresAndLimits) {
    kvtest::LogCapture log({"stream"});
    MediaStreamSettings s;
    s.key = StreamKey(Cam(3), STREAM_QUALITY_HIGH);
    MediaSourceSettings src;
    src.primary.url = "fake://none";
    EXPECT_FALSE(sources.AddStreamWithSource(s, src));
    EXPECT_TRUE(log.Contains("failed to get primary media source"));
    src.primary.url = "nosuch://x";
    EXPECT_FALSE(sources.AddStreamWithSource(s, src));

    // A secondary that cannot be had: the primary carries audio.
    src.primary.url = "fake://cam3";
    src.secondary = device_db::media::SourceSettings();
    src.secondary->url = "fake://throw";
    auto w = sources.AddStreamWithSource(s, src);
    ASSERT_TRUE(w);
    EXPECT_TRUE(log.Contains("failed to get secondary media source, err: fake: bad source"));
    EXPECT_FALSE(w->GetSecondarySource());
    auto encoded = std::dynamic_pointer_cast<MediaStreamEncoded>(w->GetStream());
    ASSERT_TRUE(encoded);
    EXPECT_EQ(10u, encoded->GetVideoEncodedStream()->GetBufferLimit());
}

TEST_F(ControlTest, SecondarySourceGivesAudioOnly) {
    auto w = Add(Cam(1), STREAM_QUALITY_HIGH, false, "fake://mic");
    ASSERT_TRUE(w && w->GetSecondarySource());
    MediaStream* s = w->GetStream().get();
    auto primary = Src(Cam(1), STREAM_QUALITY_HIGH);
    auto mic = fake->Get("fake://mic");
    auto client = s->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return primary->Running() && mic->Running(); }));
    device_db::media::StreamParams ap;
    ap.audio = AudioParamsExt();
    ap.audio->codec = 101;
    ap.audio->sampleRate = 8000;
    ap.audio->channels = 1;
    primary->Params(ap);  // the primary's audio is ignored
    EXPECT_EQ(-1, s->GetAudioParams().codec);
    mic->Params(ap);
    EXPECT_EQ(101, s->GetAudioParams().codec);
    Feed(primary);
    auto es = s->GetVideoEncodedStream();
    const st::Bytes pcm(160, 0x55);
    primary->Audio(pcm, utils::GetLocalTimeInMs());  // dropped
    mic->Audio(pcm, utils::GetLocalTimeInMs());
    device_db::media::StreamParams vp;
    vp.video = VideoParams(4, 0, 0);
    mic->Params(vp);  // video parameters of the secondary are ignored
    mic->Video(st::Clip().frames[0], true, utils::GetLocalTimeInMs());  // and so is its video
    EXPECT_EQ(8, s->GetVideoParams().codec);
    int video = 0, audio = 0;
    EncodedStream::Position pos;
    utils::MediaCircularBuffer::Filter any;
    for (MoveResult r = es->Update(pos, utils::BufferFrameTime(0), any); r == Moved || r == NewSession;
         r = es->ReadNextFrame(pos, any))
        (pos.GetData().data.type == 0 ? video : audio)++;
    EXPECT_EQ(1, video);
    EXPECT_EQ(1, audio);
}

TEST_F(ControlTest, TimestampControlRestartsOnDrift) {
    kvtest::LogCapture log({"stream"});
    auto w = Add(Cam(1), STREAM_QUALITY_HIGH, /*timestampCtl=*/true);
    auto src = Src(Cam(1), STREAM_QUALITY_HIGH);
    st::BusRecorder restarts(bus, "vid.restart.");
    auto client = w->GetStream()->AddClient();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return src->Running(); }));
    Feed(src);
    const st::H264Clip& clip = st::Clip();
    src->Video(clip.frames[1], false, utils::GetLocalTimeInMs() - 60000);  // first minute: no check
    clock.Set(60000);
    src->Video(clip.frames[1], false, utils::GetLocalTimeInMs() - 6900);  // within 7 s
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0u, restarts.Count("vid.restart.s#1.q#h"));
    src->Video(clip.frames[1], false, utils::GetLocalTimeInMs() + 7500);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return restarts.Count("vid.restart.s#1.q#h") == 1; }));
    EXPECT_TRUE(log.Contains("TimestampsCtl restart! diff="));
    src->Video(clip.frames[1], false, utils::GetLocalTimeInMs() + 7500);  // a minute must pass again
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1u, restarts.Count("vid.restart.s#1.q#h"));
}

TEST_F(ControlTest, ManagerLookups) {
    kvtest::LogCapture log({"stream"});
    for (StreamQuality q : {STREAM_QUALITY_HIGH, STREAM_QUALITY_MEDIUM, STREAM_QUALITY_LOW}) ASSERT_TRUE(Add(Cam(1), q));
    ASSERT_TRUE(Add(Cam(2), STREAM_QUALITY_LOW));
    EXPECT_EQ(1, streams.GetStreamCount());  // only high streams are cameras
    EXPECT_EQ(Cam(1), streams.GetStreamIndex(0));
    EXPECT_FALSE(streams.GetStreamIndex(-1).IsValid());
    EXPECT_FALSE(streams.GetStreamIndex(1).IsValid());
    MediaStream* high = streams.GetVideoStream(Cam(1), STREAM_QUALITY_HIGH);
    MediaStream* medium = streams.GetVideoStream(Cam(1), STREAM_QUALITY_MEDIUM);
    MediaStream* low = streams.GetVideoStream(Cam(1), STREAM_QUALITY_LOW);
    ASSERT_TRUE(high && medium && low);
    medium->SetLastSavedVideoParams(VideoParams(8, 640, 360));
    low->SetLastSavedVideoParams(VideoParams(8, 320, 180));
    EXPECT_EQ(medium, streams.GetVideoStreamNearestResolution(Cam(1), Size{320, 240}));
    EXPECT_EQ(low, streams.GetVideoStreamNearestResolution(Cam(1), Size{320, 180}));
    EXPECT_EQ(high, streams.GetVideoStreamNearestResolution(Cam(1), Size{1920, 1080}));
    MediaStream* only = streams.GetNearestVideoStream(Cam(2), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(only);
    EXPECT_EQ(only, streams.GetNearestVideoStream(Cam(2), STREAM_QUALITY_MEDIUM));
    EXPECT_EQ(medium, streams.GetNearestVideoStream(Cam(1), STREAM_QUALITY_MEDIUM));
    EXPECT_EQ(high, streams.GetNearestVideoStream(Cam(1), STREAM_QUALITY_HIGH));
    EXPECT_EQ("MSE[s#1.q#h]", streams.GetVideoStreamName(Cam(1)));

    EXPECT_EQ(nullptr, streams.GetVideoStream(Cam(9), STREAM_QUALITY_MEDIUM));
    EXPECT_FALSE(log.Contains("[s#9.q#m]"));
    EXPECT_EQ(nullptr, streams.GetVideoStream(Cam(9), STREAM_QUALITY_HIGH));
    EXPECT_TRUE(log.Has("<MediaStreamManager> GetVideoStream: [s#9.q#h] wrong!"));
    EXPECT_EQ(nullptr, streams.GetPreviewVideoStream(Cam(1), STREAM_QUALITY_LOW));  // no preview, H.264 camera

    // An MJPEG camera serves previews from its main stream.
    ASSERT_TRUE(Add(Cam(4), STREAM_QUALITY_HIGH));
    MediaStream* mj = streams.GetVideoStream(Cam(4), STREAM_QUALITY_HIGH);
    dynamic_cast<MediaStreamEncodedBase*>(mj)->SetVideoStreamParams(7);
    int calls = 0;
    streams.ForEachStreamWithIndex(Cam(4), [&](MediaStream* s) { calls += (s == mj); });
    EXPECT_EQ(4, calls);
    EXPECT_EQ(mj, streams.GetPreviewVideoStream(Cam(4), STREAM_QUALITY_MEDIUM));

    // Lookups may race with ResetAll; a stream held by its shared pointer lives on.
    std::shared_ptr<MediaStream> kept = streams.FindStream(StreamKey(Cam(1), STREAM_QUALITY_HIGH));
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop)
            if (MediaStream* s = streams.GetNearestVideoStream(Cam(1), STREAM_QUALITY_LOW)) (void)s->GetStreamKey();
    });
    streams.ResetAll();
    stop = true;
    reader.join();
    EXPECT_EQ(0, streams.GetStreamCount());
    EXPECT_EQ("MSE[s#1.q#h]", kept->GetStreamName());
}

// A camera that stays silent is told to the plug-in at every round, but the
// log says it is silent once, and again only after it was back.
TEST_F(ControlTest, WatchSaysASilentStreamOncePerSilence) {
    kvtest::LogCapture log({"stream"});
    std::atomic<int> notified{0};
    CountPluginCalls(&notified);
    ASSERT_TRUE(Add(Cam(1), STREAM_QUALITY_HIGH));
    StreamWatch watch;
    ASSERT_TRUE(watch.Start(&streams, 3600000, 3600000, false));  // ticks are run by hand below
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Src(Cam(1), STREAM_QUALITY_HIGH)->Running(); }));
    FeedPaced(Src(Cam(1), STREAM_QUALITY_HIGH));
    const std::string said = "camera \"camera\": no pictures came for ";
    int64_t at = 0;
    for (int round = 0; round < 3; ++round) {
        clock.Set(at += 70000);
        watch.StreamWatchTimerProc(nullptr);
    }
    EXPECT_EQ(3, notified.load());
    EXPECT_EQ(1u, log.Lines(orvlog::Warning).size()) << ::testing::PrintToString(log.Lines(orvlog::Warning));
    // Frames again, then silent again: said again. Each round's restart is
    // carried out on the bus's thread: the source delivers once the last of
    // them has started it again, its parameters first as any start's (a frame
    // before that went to a start the restart then ended, or was lost between
    // a stop and a start, and the stream stayed silent).
    const boost::shared_ptr<st::FakeSource> source = Src(Cam(1), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return source->stops == 3 && source->starts == 4 && source->Running(); }))
        << source->stops << " stops, " << source->starts << " starts";
    FeedPaced(source);
    watch.StreamWatchTimerProc(nullptr);
    clock.Set(at += 70000);
    watch.StreamWatchTimerProc(nullptr);
    const std::vector<std::string> warnings = log.Lines(orvlog::Warning);
    EXPECT_EQ(2, std::count_if(warnings.begin(), warnings.end(),
                               [&](const std::string& l) { return l.find(said) != std::string::npos; }))
        << ::testing::PrintToString(warnings);
    watch.Stop();
    SetStreamServices(StreamServices());
}

// A camera whose source said its stream stopped is asked again by the
// source on its own schedule: the watch leaves it alone, however long the
// silence (a restart would start the schedule over and add a try), says
// nothing about it at info level, and still tells the offline plug-in. Once
// frames came again, a later silence is the watch's to restart.
TEST_F(ControlTest, GivenASourceThatReconnectsByItself_WhenSilentForLong_ThenTheWatchDoesNotRestartIt) {
    kvtest::LogCapture log({"stream"});
    std::atomic<int> notified{0};
    CountPluginCalls(&notified);
    st::BusRecorder restarts(bus, "vid.restart.");
    ASSERT_TRUE(Add(Cam(1), STREAM_QUALITY_HIGH));
    StreamWatch watch;
    ASSERT_TRUE(watch.Start(&streams, 3600000, 3600000, false));  // ticks are run by hand below
    const boost::shared_ptr<st::FakeSource> source = Src(Cam(1), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return source->Running(); }));
    source->Stopped("connection refused");
    // The journal's line names the camera, with no internal tag ("<msw:MSE[s#1.q#h]>").
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !log.Lines(orvlog::Error).empty(); }));
    const std::string error = log.Lines(orvlog::Error)[0];
    EXPECT_EQ(0u, error.find("camera \"")) << error;
    EXPECT_NE(std::string::npos, error.find("msg: connection refused")) << error;
    int64_t at = 0;
    for (int round = 0; round < 4; ++round) {
        clock.Set(at += 23000);
        watch.StreamWatchTimerProc(nullptr);
    }
    EXPECT_EQ(4, notified.load());  // never a frame: silent since the clock began
    EXPECT_FALSE(log.Contains("Restart MSE[s#1.q#h]")) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(1, source->starts.load());
    EXPECT_EQ(0, source->stops.load());

    EXPECT_FALSE(log.Contains("its pictures come again"));
    FeedPaced(source);  // back
    // Said once, beside the error that said it failed.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Count("its pictures come again") >= 1; }));
    clock.Set(at += 23000);
    watch.StreamWatchTimerProc(nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return restarts.Types().size() == 1; }));
    EXPECT_TRUE(log.Contains("Restart MSE[s#1.q#h]"));
    watch.Stop();
    SetStreamServices(StreamServices());
}

TEST_F(ControlTest, WatchHoldsAndRestarts) {
    kvtest::LogCapture log({"stream"});
    std::vector<Json::Value> notified;
    std::mutex m;
    StreamServices services;
    services.runPlugin = [&](const std::string& name, const std::string& method, const Json::Value& args,
                             std::string*) -> boost::optional<bool> {
        if (name != "notify_stream" || method != "POST") return boost::none;
        std::lock_guard<std::mutex> l(m);
        notified.push_back(args);
        return true;
    };
    services.isForcedAsActive = [](const utils::StreamId& id) { return id == Cam(2); };
    SetStreamServices(services);
    st::BusRecorder restarts(bus, "vid.restart.");
    for (int c = 1; c <= 8; ++c) ASSERT_TRUE(Add(Cam(c), STREAM_QUALITY_HIGH));
    ASSERT_TRUE(Add(Cam(1), STREAM_QUALITY_MEDIUM));
    MediaStream* forced = streams.GetVideoStream(Cam(2), STREAM_QUALITY_HIGH);
    MediaStream* medium = streams.GetVideoStream(Cam(1), STREAM_QUALITY_MEDIUM);
    ASSERT_TRUE(forced->IsForcedAsActive());

    StreamWatch watch;
    EXPECT_FALSE(watch.Start(nullptr, 10, 10, true));
    ASSERT_TRUE(watch.Start(&streams, 3600000, 3600000, true));  // ticks are run by hand below
    // Main streams are held (the forced one only while it has no parameters), the medium one until available.
    EXPECT_EQ(1u, forced->GetClientsCount());
    EXPECT_EQ(1u, medium->GetClientsCount());
    for (int c = 1; c <= 8; ++c) ASSERT_TRUE(kvtest::WaitUntil([&] { return Src(Cam(c), STREAM_QUALITY_HIGH)->Running(); }));
    for (int c = 1; c <= 8; ++c) FeedPaced(Src(Cam(c), STREAM_QUALITY_HIGH));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Src(Cam(1), STREAM_QUALITY_MEDIUM)->Running(); }));
    Feed(Src(Cam(1), STREAM_QUALITY_MEDIUM));
    EXPECT_TRUE(watch.StreamWatchTimerProc(nullptr));  // all fresh: nothing restarts; available ones released
    EXPECT_EQ(0u, forced->GetClientsCount());
    EXPECT_EQ(0u, medium->GetClientsCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(restarts.Types().empty());

    // 30 s of silence: restart without the offline call.
    clock.Set(30000);
    watch.StreamWatchTimerProc(nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return restarts.Types().size() == 7; }));  // the forced stream has no client
    EXPECT_TRUE(notified.empty());
    // 60 s: the offline plug-in is told first.
    for (int c = 1; c <= 8; ++c) FeedPaced(Src(Cam(c), STREAM_QUALITY_HIGH));  // restarted sources deliver again
    clock.Set(30000 + 60000);
    MediaStream* one = streams.GetVideoStream(Cam(1), STREAM_QUALITY_HIGH);
    int startsBefore[9] = {};
    for (int c = 1; c <= 8; ++c) startsBefore[c] = Src(Cam(c), STREAM_QUALITY_HIGH)->starts.load();
    restarts.Clear();
    watch.StreamWatchTimerProc(nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return restarts.Types().size() == 7; }));
    {
        std::lock_guard<std::mutex> l(m);
        ASSERT_EQ(7u, notified.size());
        EXPECT_EQ(1u, notified[0]["streamId"].asUInt());
        EXPECT_EQ("offline", notified[0]["command"].asString());
    }
    EXPECT_TRUE(log.Contains("camera \"camera\": no pictures came for "));

    // 12 h after going online, healthy encoded streams restart, at most 5 a
    // tick. The restarts above are carried out on the bus's thread: each
    // source is fed once started again (a source still running from before
    // its restart would lose the frames, and its stream would then restart
    // for its silence as well).
    for (int c = 1; c <= 8; ++c) {
        if (c == 2) continue;
        const boost::shared_ptr<st::FakeSource> source = Src(Cam(c), STREAM_QUALITY_HIGH);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return source->starts > startsBefore[c] && source->Running(); })) << c;
    }
    for (int c = 1; c <= 8; ++c) FeedPaced(Src(Cam(c), STREAM_QUALITY_HIGH));
    const int64_t onlineAt = one->GetLastRestartTime();
    clock.Set(NowMs() - utils::GetMonotonicTimeInMs() + 43200000);
    for (int c = 1; c <= 8; ++c) Src(Cam(c), STREAM_QUALITY_HIGH)->Video(st::Clip().frames[1], false, utils::GetLocalTimeInMs());
    ASSERT_GE(NowMs() - onlineAt, 43200000);
    restarts.Clear();
    watch.StreamWatchTimerProc(nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return restarts.Types().size() == 5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(5u, restarts.Types().size());

    // A turned-off stream with clients is left alone.
    one->SetStreamTurnedOff(true);
    clock.Set(NowMs() - utils::GetMonotonicTimeInMs() + 100000);
    watch.StreamWatchTimerProc(nullptr);
    EXPECT_TRUE(log.Contains("<ProcessStreamWatch> stream is turned off"));

    EXPECT_TRUE(watch.AddVideoStreamIfNotWatched(medium));
    EXPECT_TRUE(watch.AddVideoStreamIfNotWatched(medium));
    EXPECT_EQ(1u, medium->GetClientsCount());
    EXPECT_FALSE(watch.AddVideoStreamIfNotWatched(forced));
    watch.Stop();
    EXPECT_EQ(0u, medium->GetClientsCount());
    EXPECT_EQ(0u, one->GetClientsCount());
    SetStreamServices(StreamServices());
}

// Cameras added, made anew and removed while the watch runs are held and let
// go as those of its start: a camera nobody watches still plays.
TEST_F(ControlTest, GivenTheWatchRunning_WhenCamerasComeAndGo_ThenTheirMainStreamsAreHeldAsAtTheStart) {
    ASSERT_TRUE(Add(Cam(1), STREAM_QUALITY_HIGH));
    StreamWatch watch;
    ASSERT_TRUE(watch.Start(&streams, 3600000, 3600000, false));  // no tick runs
    ASSERT_TRUE(Add(Cam(2), STREAM_QUALITY_HIGH));
    watch.FollowStreams();
    EXPECT_EQ(2u, watch.HeldCount());
    EXPECT_EQ(1u, streams.GetVideoStream(Cam(2), STREAM_QUALITY_HIGH)->GetClientsCount());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Src(Cam(2), STREAM_QUALITY_HIGH)->Running(); }));

    const StreamKey k1(Cam(1), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(devices.RemoveVideoInputDevice(k1));
    ASSERT_TRUE(sources.RemoveStream(k1));
    watch.FollowStreams();
    EXPECT_EQ(1u, watch.HeldCount());
    ASSERT_TRUE(Add(Cam(1), STREAM_QUALITY_HIGH));  // the same key, a new stream
    watch.FollowStreams();
    EXPECT_EQ(2u, watch.HeldCount());
    EXPECT_EQ(1u, streams.GetVideoStream(Cam(1), STREAM_QUALITY_HIGH)->GetClientsCount());
    watch.Stop();
}

// While the core runs: one camera gets new sources, another goes; the third
// is never touched.
TEST_F(ControlTest, GivenRunningCameras_WhenOneGetsNewSourcesAndAnotherIsRemoved_ThenOnlyTheyChange) {
    auto w1 = Add(Cam(1), STREAM_QUALITY_HIGH);
    auto w2 = Add(Cam(2), STREAM_QUALITY_HIGH);
    auto w3 = Add(Cam(3), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(w1 && w2 && w3);
    MediaStream* s1 = w1->GetStream().get();
    const StreamKey k1 = s1->GetStreamKey(), k2 = w2->GetStream()->GetStreamKey();
    auto c1 = s1->AddClient();
    auto c2 = w2->GetStream()->AddClient();
    auto c3 = w3->GetStream()->AddClient();
    auto old1 = Src(Cam(1), STREAM_QUALITY_HIGH), src2 = Src(Cam(2), STREAM_QUALITY_HIGH),
         src3 = Src(Cam(3), STREAM_QUALITY_HIGH);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return old1->Running() && src2->Running() && src3->Running(); }));
    w1.reset();
    w2.reset();

    // New sources of the same kind: the same stream, its client still reads it.
    MediaSourceSettings moved;
    moved.primary.url = "fake://cam1-moved";
    auto replaced = sources.ReplaceSource(k1, moved, false);
    ASSERT_TRUE(replaced);
    ASSERT_TRUE(devices.ReplaceSource(replaced));
    auto new1 = fake->Get("fake://cam1-moved");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return new1->Running(); }));
    EXPECT_FALSE(old1->Running());
    EXPECT_EQ(s1, streams.FindStream(k1).get());
    EXPECT_EQ(s1, c1->GetMediaStream());
    EXPECT_EQ("fake://cam1-moved", s1->GetStreamURL());  // what the stream table shows as its source
    Feed(new1);
    EncodedStream::Position pos;
    EXPECT_EQ(NewSession, s1->GetVideoEncodedStream()->Update(pos, utils::BufferOffsetMs(0), kVideoFilter));

    // Sources that deliver pictures cannot feed an encoded stream in place;
    // nor can anything feed a stream that does not exist.
    MediaSourceSettings raw;
    raw.primary.url = "fake://raw-cam1";
    EXPECT_FALSE(sources.ReplaceSource(k1, raw, false));
    EXPECT_FALSE(sources.ReplaceSource(StreamKey(Cam(9), STREAM_QUALITY_HIGH), moved, false));

    // Removed: its source stops, its client no longer names it, the camera
    // leaves the list; the key is free for a camera added later.
    ASSERT_TRUE(devices.RemoveVideoInputDevice(k2));
    EXPECT_TRUE(sources.RemoveStream(k2));
    EXPECT_FALSE(src2->Running());
    EXPECT_EQ(nullptr, c2->GetMediaStream());
    EXPECT_EQ(nullptr, streams.FindStream(k2));
    EXPECT_EQ(2, streams.GetStreamCount());
    EXPECT_EQ(Cam(1), streams.GetStreamIndex(0));
    EXPECT_EQ(Cam(3), streams.GetStreamIndex(1));
    EXPECT_FALSE(devices.RemoveVideoInputDevice(k2));
    EXPECT_FALSE(sources.RemoveStream(k2));
    c2.reset();
    EXPECT_TRUE(Add(Cam(2), STREAM_QUALITY_HIGH));

    // The third camera's source was started once and never stopped.
    EXPECT_TRUE(src3->Running());
    EXPECT_EQ(1, src3->starts.load());
    EXPECT_EQ(0, src3->stops.load());
}
