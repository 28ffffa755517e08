// The RTSP source: its rules against a stand-in open call, then whole
// sessions against a real RTSP server on loopback.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <random>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <device_db/default_protocols.h>
#include <device_db/rtsp/rtsp_source.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/net_peers.h>
#include <kvtest/rtsp_server.h>
#include <kvtest/socat.h>
#include <kvtest/tcp_ports.h>
#include <utils/time.h>

#include "recording_handler.h"

using namespace device_db;
using devdb_test::RecordingHandler;

namespace {

// Records each open call (the source opens on the reopen scheduler's thread,
// once the camera's port answered); the control object does nothing.
struct FakeLibrary {
    static std::mutex lock;
    static std::vector<CRTSPParameters> opened;
    static std::vector<std::chrono::steady_clock::time_point> openTimes;
    static bool fail;
    struct Control : CRtspFeedControlBase {
        void Release() override { delete this; }
    };
    static CRtspFeedControlBase* Open(const CRTSPParameters& p) {
        std::lock_guard<std::mutex> l(lock);
        opened.push_back(p);
        openTimes.push_back(std::chrono::steady_clock::now());
        return fail ? nullptr : new Control;
    }
    static size_t Opens() {
        std::lock_guard<std::mutex> l(lock);
        return opened.size();
    }
};
std::mutex FakeLibrary::lock;
std::vector<CRTSPParameters> FakeLibrary::opened;
std::vector<std::chrono::steady_clock::time_point> FakeLibrary::openTimes;
bool FakeLibrary::fail = false;

class RtspSourceRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeLibrary::opened.clear();
        FakeLibrary::openTimes.clear();
        FakeLibrary::fail = false;
        rtsp::Source::SetOpenFunctionForTests(&FakeLibrary::Open);
    }
    void TearDown() override { rtsp::Source::SetOpenFunctionForTests(nullptr); }

    media::SourceSettings Settings(int32_t transport) const {
        media::SourceSettings s;
        s.url = "rtsp://user:secret@127.0.0.1:" + std::to_string(camera.port()) + "/x";
        s.transport = transport;
        return s;
    }
    // Starts the source and waits for its session to open.
    static void StartAndOpen(rtsp::Source& source, const boost::shared_ptr<RecordingHandler>& h) {
        const size_t opens = FakeLibrary::Opens();
        source.Start(h);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return FakeLibrary::Opens() > opens; }, std::chrono::seconds(10)));
    }

    // The camera's port: it answers the source's look (its hello).
    kvtest::ScriptPeer camera{R"([{"send": "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"}, {"hold": true}])"};
};

}  // namespace

TEST_F(RtspSourceRulesTest, GivenAutoTransport_ThenTcpFirstAndTheOtherOnlyAfterASessionWithoutVideo) {
    rtsp::Source source(Settings(0));
    auto h = boost::make_shared<RecordingHandler>();
    StartAndOpen(source, h);  // TCP
    source.Stop();
    StartAndOpen(source, h);  // no video came: UDP
    source.RTSPOnNewVideoFrame(nullptr, 0, 1, 1);
    source.Stop();
    StartAndOpen(source, h);  // video came: stays UDP
    source.Stop();
    StartAndOpen(source, h);  // none this time: back to TCP
    source.Stop();
    ASSERT_EQ(FakeLibrary::opened.size(), 4u);
    std::vector<bool> interleaved;
    for (const auto& p : FakeLibrary::opened) interleaved.push_back(p.interleave_tcp);
    EXPECT_EQ(interleaved, (std::vector<bool>{true, false, false, true}));
}

TEST_F(RtspSourceRulesTest, GivenAFixedOrUnknownTransport_ThenItNeverChanges) {
    struct Case {
        int32_t transport;
        bool tcp;
    };
    for (const Case& c : {Case{2, true}, Case{1, false}, Case{-1, true}}) {
        FakeLibrary::opened.clear();
        rtsp::Source source(Settings(c.transport));
        auto h = boost::make_shared<RecordingHandler>();
        for (int i = 0; i < 3; ++i) {
            StartAndOpen(source, h);
            source.Stop();
        }
        for (const auto& p : FakeLibrary::opened) EXPECT_EQ(p.interleave_tcp, c.tcp) << c.transport;
    }
}

TEST_F(RtspSourceRulesTest, GivenDefaults_ThenTheLibraryGetsTheUrlAndBufferSizes) {
    rtsp::Source source(Settings(0));
    auto h = boost::make_shared<RecordingHandler>();
    StartAndOpen(source, h);
    ASSERT_EQ(FakeLibrary::opened.size(), 1u);
    const CRTSPParameters& p = FakeLibrary::opened[0];
    EXPECT_EQ(p.url, Settings(0).url);
    EXPECT_EQ(p.video_buffer_size, 1572864u);
    EXPECT_EQ(p.video_buffer_cap, (16u << 20) - (64u << 10)) << "the video buffer grows with the camera's frames";
    EXPECT_EQ(p.audio_buffer_size, 131072u);
    EXPECT_TRUE(p.keep_alive);
    EXPECT_TRUE(p.range_start.empty());
    EXPECT_EQ(p.play_rate, 1.0);
    EXPECT_THROW(source.Start(h), std::runtime_error);
    EXPECT_EQ(FakeLibrary::opened.size(), 1u);  // the running session is untouched
    source.Stop();
    EXPECT_THROW(source.Start({}), std::runtime_error);
    media::SourceSettings none = Settings(0);
    none.url.clear();
    rtsp::Source nowhere(none);
    try {
        nowhere.Start(h);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to create rtspfeed");
    }
    // A session the library does not make is logged and tried again later.
    FakeLibrary::fail = true;
    kvtest::LogCapture log;
    StartAndOpen(source, h);
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            for (const std::string& line : log.Lines())
                if (line.find("failed to open") != std::string::npos) return true;
            return false;
        },
        std::chrono::seconds(10)));
    source.Stop();
    FakeLibrary::fail = false;
    StartAndOpen(source, h);  // stopped, so it starts again
    source.Stop();
}

TEST_F(RtspSourceRulesTest, GivenCallbacks_ThenTheHandlerGetsParamsFramesAndErrors) {
    media::SourceSettings s = Settings(2);
    rtsp::Source source(s);
    auto h = boost::make_shared<RecordingHandler>();
    StartAndOpen(source, h);
    source.RTSPOnVideoStreamType(8, 1920, 1080);
    std::vector<unsigned char> config(20000, 7);
    source.RTSPOnAudioStreamType(3, 16000, 1, config.data(), unsigned(config.size()));
    unsigned char frame[4] = {0, 0, 1, 0x65};
    source.RTSPOnNewVideoFrame(frame, 4, 5, 1000);
    source.RTSPOnNewAudioFrame(frame, 2, 1001);
    EXPECT_THROW(source.RTSPOnNewVideoFrame(nullptr, 3, 0, 1002), std::runtime_error);
    for (int result : {0, 200, 401, -1, 404}) source.RTSPOnStopWithResult(result);
    source.Stop();
    source.RTSPOnNewVideoFrame(frame, 4, 0, 1003);  // a late call after Stop reaches nobody

    EXPECT_EQ(h->order, "PPVAEEE");
    ASSERT_TRUE(h->params[0].video);
    EXPECT_FALSE(h->params[0].audio);
    EXPECT_EQ(h->params[0].video->codec, 8);
    EXPECT_EQ(h->params[0].video->width, 1920);
    ASSERT_TRUE(h->params[1].audio);
    EXPECT_FALSE(h->params[1].video);
    EXPECT_EQ(h->params[1].audio->config.size(), 16384u);
    EXPECT_EQ(h->params[1].audio->sampleRate, 16000u);
    EXPECT_TRUE(h->frames[0].key);
    EXPECT_EQ(h->frames[0].time_ms, 1000);
    EXPECT_FALSE(h->frames[1].key);
    EXPECT_EQ(h->errors[0].code, 2);
    EXPECT_EQ(h->errors[1].code, 1);
    EXPECT_EQ(h->errors[2].code, 0);
}

// What ended a session reaches the handler and the log in words, as a
// stopped stream, once while the same reason repeats; a frame in between
// makes the next failure news again, and so does another reason.
TEST_F(RtspSourceRulesTest, GivenFailedSessions_ThenEachReasonIsReportedInWordsOncePerChange) {
    rtsp::Source source(Settings(2));
    auto h = boost::make_shared<RecordingHandler>();
    kvtest::LogCapture log;
    StartAndOpen(source, h);
    unsigned char frame[4] = {0, 0, 1, 0x65};
    struct Step {
        int result;            // 0: a frame arrives instead
        const char* reported;  // nullptr: nothing new reaches the handler
    };
    const Step steps[] = {
        {-ECONNREFUSED, "connection refused"},
        {-ECONNREFUSED, nullptr},
        {404, "404 Not Found"},
        {404, nullptr},
        {0, nullptr},
        {404, "404 Not Found"},
        {401, "401 Unauthorized"},
        {-ETIMEDOUT, "connection timed out"},
        {-ECONNRESET, "connection closed"},
    };
    size_t reports = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.result);
        if (s.result == 0) source.RTSPOnNewVideoFrame(frame, 4, 1, 1);
        else source.RTSPOnStopWithResult(s.result);
        if (s.reported) ++reports;
        ASSERT_EQ(h->With([&] { return h->errors.size(); }), reports);
        if (!s.reported) continue;
        const media::SourceError e = h->With([&] { return h->errors.back(); });
        EXPECT_EQ(e.message, s.reported);
        EXPECT_TRUE(e.stopped);
    }
    // A time-out after the camera answered and its play began: silent
    // before any picture, the network once pictures came.
    source.RTSPOnStart();
    source.RTSPOnStopWithResult(-ETIMEDOUT);
    source.RTSPOnNewVideoFrame(frame, 4, 1, 1);
    source.RTSPOnStopWithResult(-ETIMEDOUT);
    reports += 2;
    ASSERT_EQ(h->With([&] { return h->errors.size(); }), reports);
    EXPECT_EQ(h->With([&] { return h->errors[reports - 2].message; }), "connected, but no answer came");
    EXPECT_EQ(h->With([&] { return h->errors[reports - 1].message; }), "connection timed out");
    source.Stop();
    size_t logged = 0;
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        if (line.find("the RTSP session with ") != std::string::npos) ++logged;
    }
    EXPECT_EQ(logged, reports) << ::testing::PrintToString(log.Lines());
}

// A session that failed is opened again by the source itself, a second
// after the failure, then after longer pauses while the sessions keep
// failing, and after a second again once a session has delivered frames; a
// Stop ends a pause at once and nothing is opened after it.
TEST_F(RtspSourceRulesTest, GivenASessionThatFails_ThenTheSourceOpensAgainAfterGrowingPausesUntilStop) {
    rtsp::Source source(Settings(2));
    auto h = boost::make_shared<RecordingHandler>();
    StartAndOpen(source, h);
    using Clock = std::chrono::steady_clock;
    // Fails the current session; the seconds until the source opened the next.
    auto failAndWait = [&](int result) {
        const size_t opens = FakeLibrary::Opens();
        const Clock::time_point failed = Clock::now();
        source.RTSPOnStopWithResult(result);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return FakeLibrary::Opens() > opens; }, std::chrono::seconds(30)));
        std::lock_guard<std::mutex> l(FakeLibrary::lock);
        return std::chrono::duration<double>(FakeLibrary::openTimes.back() - failed).count();
    };
    EXPECT_GE(failAndWait(-ECONNREFUSED), 0.99);
    EXPECT_GE(failAndWait(-ECONNREFUSED), 1.99);
    unsigned char frame[4] = {0, 0, 1, 0x65};
    source.RTSPOnNewVideoFrame(frame, 4, 1, 1);
    const double afterFrames = failAndWait(-ECONNRESET);
    EXPECT_GE(afterFrames, 0.99);
    EXPECT_LT(afterFrames, 4.9);  // not the 5 s of a third failure in a row

    source.RTSPOnStopWithResult(-ECONNREFUSED);  // the next session is a while away
    const Clock::time_point stopping = Clock::now();
    source.Stop();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopping).count(), 1.0);
    const size_t opens = FakeLibrary::Opens();
    source.RTSPOnStopWithResult(-ECONNREFUSED);  // a late callback of the released session
    EXPECT_EQ(h->With([&] { return h->errors.size(); }), 3u);
    EXPECT_EQ(FakeLibrary::Opens(), opens);
    EXPECT_EQ(opens, 4u);
}

TEST_F(RtspSourceRulesTest, GivenAudioDisabled_ThenOnlyVideoReachesTheHandler) {
    media::SourceSettings s = Settings(2);
    s.audio_enabled = false;
    rtsp::Source source(s);
    auto h = boost::make_shared<RecordingHandler>();
    StartAndOpen(source, h);
    unsigned char frame[4] = {1, 2, 3, 4};
    source.RTSPOnAudioStreamType(101, 8000, 1, nullptr, 0);
    source.RTSPOnVideoStreamType(8, 320, 240);
    source.RTSPOnNewAudioFrame(frame, 4, 1);
    source.RTSPOnNewVideoFrame(frame, 4, 1, 2);
    source.Stop();
    EXPECT_EQ(h->order, "PV");
}

// ---- Against a real RTSP server ----

namespace {

class RtspServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // The server is installed by scripts/install-deps; missing, the test fails.
        ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
        manager.reset(new ProtocolManager);
        AddDefaultProtocols(*manager);
    }

    // A source of the camera's "/live" started with a handler that counts
    // its frames and keeps no data.
    std::pair<boost::shared_ptr<media::Source>, boost::shared_ptr<RecordingHandler>> StartCounting(
        const kvtest::RtspServer& camera, int32_t transport) {
        auto source = Make(camera.Url("/live"), transport);
        auto h = boost::make_shared<RecordingHandler>();
        h->keepData = false;
        source->Start(h);
        return {source, h};
    }

    boost::shared_ptr<media::Source> Make(const std::string& url, int32_t transport, uint32_t maxFrameSize = 0) {
        media::SourceSettings s;
        s.url = url;
        s.transport = transport;
        s.video_max_frame_size = maxFrameSize;
        s.log_tag = "[test]";
        auto source = manager->GetMediaSource(s);
        EXPECT_TRUE(boost::dynamic_pointer_cast<rtsp::Source>(source)) << url;
        return source;
    }

    std::unique_ptr<ProtocolManager> manager;
};

// Frames have their parameters first, a key frame early, and times near our clock in order.
void ExpectLiveStream(RecordingHandler& h, bool audio) {
    ASSERT_TRUE(h.WaitFor([&] { return h.video >= 30 && (!audio || h.audio >= 10); })) << h.order;
    h.With([&] {
        bool videoKnown = false, audioKnown = false;
        size_t p = 0, f = 0;
        int keys = 0;
        int64_t lastVideo = 0;
        const int64_t now = utils::GetLocalTimeInMs();
        for (char c : h.order) {
            if (c == 'P') {
                const auto& params = h.params[p++];
                if (params.video) {
                    videoKnown = true;
                    EXPECT_EQ(params.video->codec, 8);
                    EXPECT_EQ(params.video->width, 320);
                    EXPECT_EQ(params.video->height, 240);
                }
                if (params.audio) {
                    audioKnown = true;
                    EXPECT_EQ(params.audio->codec, 101);
                    EXPECT_EQ(params.audio->sampleRate, 8000u);
                    EXPECT_EQ(params.audio->channels, 1u);
                }
            } else if (c == 'V' || c == 'A') {
                const auto& frame = h.frames[f++];
                EXPECT_TRUE(c == 'V' ? videoKnown : audioKnown) << h.order;
                if (c == 'A') continue;
                if (keys == 0 && !frame.data.empty()) {
                    // The first frame is an Annex B key frame.
                    EXPECT_TRUE(frame.key);
                    ASSERT_GE(frame.data.size(), 4u);
                    EXPECT_EQ(frame.data[0], 0);
                    EXPECT_EQ(frame.data[1], 0);
                }
                keys += frame.key;
                EXPECT_GE(frame.time_ms, lastVideo - 1);  // in order
                EXPECT_LT(std::llabs(frame.time_ms - now), 7000);
                lastVideo = frame.time_ms;
            }
        }
        EXPECT_EQ(audioKnown, audio);
        EXPECT_GE(keys, 1);
    });
}

}  // namespace

TEST_F(RtspServerTest, GivenAServer_WhenReadOverTcpAndUdp_ThenVideoAndAudioArriveWithParamsFirst) {
    kvtest::RtspServer server;
    for (int32_t transport : {2, 1}) {
        SCOPED_TRACE(transport);
        auto source = Make(server.Url("/live"), transport);
        auto h = boost::make_shared<RecordingHandler>();
        h->keepData = false;
        source->Start(h);
        ExpectLiveStream(*h, true);
        source->Stop();
        const std::string seen = h->With([&] { return h->order; });
        // Nothing arrives after Stop has returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(h->With([&] { return h->order; }), seen);
        EXPECT_TRUE(h->errors.empty());
    }
}

// The video buffer: a session that grew it has the next one start there;
// a camera's own limit does not grow. Key frames dropped over the limit, two
// in a row, are a fault the handler is told of, with the key and the size;
// the next key frame that comes through mends it.
TEST_F(RtspSourceRulesTest, GivenFramesOverTheBuffer_ThenItGrowsUpToItsLimitAndKeyFramesOverItAreAFault) {
    rtsp::Source growing(Settings(0));
    auto h = boost::make_shared<RecordingHandler>();
    StartAndOpen(growing, h);
    growing.RTSPOnVideoBufferGrown(4500000);
    growing.Stop();
    StartAndOpen(growing, h);
    growing.Stop();
    ASSERT_EQ(FakeLibrary::opened.size(), 2u);
    EXPECT_EQ(FakeLibrary::opened[1].video_buffer_size, 4500000u);

    FakeLibrary::opened.clear();
    media::SourceSettings s = Settings(0);
    s.video_max_frame_size = 1000000;
    rtsp::Source capped(s);
    StartAndOpen(capped, h);
    ASSERT_EQ(FakeLibrary::opened.size(), 1u);
    EXPECT_EQ(FakeLibrary::opened[0].video_buffer_size, 1000000u);
    EXPECT_EQ(FakeLibrary::opened[0].video_buffer_cap, 0u);
    capped.RTSPOnVideoFrameOverCap(3000000, 1000000);
    EXPECT_TRUE(h->With([&] { return h->faults.empty(); })) << "one large frame is no fault";
    capped.RTSPOnVideoFrameOverCap(3000000, 1000000);
    capped.RTSPOnVideoFrameOverCap(3000000, 1000000);
    uint8_t key[] = {0, 0, 0, 1, 0x65, 0x88};
    capped.RTSPOnNewVideoFrame(key, sizeof(key), 1, 0);
    capped.Stop();
    h->With([&] {
        ASSERT_EQ(h->faults.size(), 2u);
        EXPECT_NE(h->faults[0].find("\"videoMaxFrameSize\" to 3000000 or more"), std::string::npos) << h->faults[0];
        EXPECT_NE(h->faults[0].find("1000000 bytes"), std::string::npos) << h->faults[0];
        EXPECT_EQ(h->faults[1], "");
    });
}

// A camera whose every picture is larger than the stream allows: the pictures
// are dropped with one line, not one each; the sound goes on.
TEST_F(RtspServerTest, GivenPicturesLargerThanTheBuffer_ThenOneLineForAllOfThem) {
    kvtest::RtspServer server;
    kvtest::LogCapture log({"rtspfeed"});
    media::SourceSettings s;
    s.url = server.Url("/live");
    s.video_max_frame_size = 64;
    s.log_tag = "[test]";
    auto source = manager->GetMediaSource(s);
    auto h = boost::make_shared<RecordingHandler>();
    source->Start(h);
    ASSERT_TRUE(h->WaitFor([&] { return h->audio >= 100; })) << h->order;
    source->Stop();
    EXPECT_EQ(0, h->video);
    EXPECT_EQ(1u, log.Count("bytes exceeds the buffer of 64, the largest it takes; dropped"));
    // Each of them is counted.
    EXPECT_GT(h->With([&] { return h->dropped["larger than the video buffer"]; }), 0u);
}

// A network that loses the packets of some pictures, over TCP and UDP: the
// source is told of each picture lost (the RTP times around a gap say how
// many went in it), and of nothing else; every picture that comes is
// shown at its own time, the key frame right after a lost picture too
// (over UDP the demuxer holds the packets after a gap a while, for the
// missing ones: pictures that end meanwhile are not the one it hands on).
TEST_F(RtspServerTest, GivenPicturesLostOnTheWay_ThenEachGapIsCountedAsADroppedFrameAndTheRestKeepTheirTimes) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 4));
    const std::vector<int> lost = {24, 30, 31, 60};  // a key frame every 25 pictures: 25 is one
    for (const int32_t transport : {2, 1}) {
        SCOPED_TRACE(transport == 2 ? "TCP" : "UDP");
        kvtest::RtspServerOptions options;
        options.replayClip = dir.file("clip.mp4");
        options.replayClipStart = "20240501T100000Z";
        options.replayLostPictures = lost;
        options.replayHold = true;
        kvtest::RtspServer server(options);
        auto source = Make(server.Url("/live"), transport);
        auto h = boost::make_shared<RecordingHandler>();
        h->keepData = false;
        source->Start(h);
        const int arriving = 100 - int(lost.size());
        ASSERT_TRUE(h->WaitFor([&] { return h->video >= arriving; }, std::chrono::seconds(30))) << h->order;
        source->Stop();
        const std::map<std::string, uint64_t> expected{{"packets of the camera's video are missing", lost.size()}};
        EXPECT_EQ(expected, h->With([&] { return h->dropped; }));
        h->With([&] {
            EXPECT_TRUE(h->corrected.empty()) << ::testing::PrintToString(h->corrected);
            // The clip's pictures, the lost ones left out, 40 ms apart in the clip.
            std::vector<int> sent;
            for (int k = 0; k < 100; ++k)
                if (std::find(lost.begin(), lost.end(), k) == lost.end()) sent.push_back(k);
            std::vector<const devdb_test::Frame*> pictures;
            for (const devdb_test::Frame& f : h->frames)
                if (f.type == 0) pictures.push_back(&f);
            ASSERT_EQ(size_t(arriving), pictures.size());
            const int64_t first = pictures[0]->time_ms + pictures[0]->composition_ms;
            for (size_t i = 1; i < pictures.size(); ++i) {
                const int64_t shown = pictures[i]->time_ms + pictures[i]->composition_ms;
                EXPECT_NEAR(double(40 * (sent[i] - sent[0])), double(shown - first), 2.0)
                    << "picture " << sent[i] << (pictures[i]->key ? " (key)" : "");
            }
        });
    }
}

namespace {

// The slice units (types 1 and 5) of Annex B bytes, in order.
std::vector<std::string> Slices(const uint8_t* p, size_t n) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<std::string> slices;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
        while (end > starts[k] && p[end - 1] == 0) --end;  // the next start code's leading zero
        const int type = p[starts[k]] & 0x1f;
        if (type == 1 || type == 5) slices.emplace_back(reinterpret_cast<const char*>(p + starts[k]), end - starts[k]);
    }
    return slices;
}

}  // namespace

// Over TCP the pictures are read from the camera's packets straight into
// blocks of their own: every picture of the clip comes whole and in order,
// in the block it was written into, and the clip's last one as soon as
// its last packet came, although no picture follows it to end it (the
// camera goes quiet). Key frames padded far past the connection's read
// buffer come whole too: their padding is one unbroken run, however often
// their block grew while they came.
TEST_F(RtspServerTest, GivenPicturesOverTcp_ThenEachComesWholeInItsOwnBlockTheLastWithoutWaitingForAnother) {
    kvtest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(clip, 2));
    std::string log;
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip, "-c", "copy", "-bsf:v",
                              "h264_mp4toannexb", "-f", "h264", dir.file("clip.h264")},
                             &log))
        << log;
    const std::string annexB = kvtest::ReadFile(dir.file("clip.h264"));
    const std::vector<std::string> expected = Slices(reinterpret_cast<const uint8_t*>(annexB.data()), annexB.size());
    ASSERT_EQ(50u, expected.size());
    for (const uint32_t padded : {0u, 3000000u}) {
        SCOPED_TRACE(padded ? "key frames padded to 3 MB" : "key frames as encoded");
        kvtest::RtspServerOptions options;
        options.replayClip = clip;
        options.replayClipStart = "20240501T100000Z";
        options.replayHold = true;
        options.replayFaults.keyFrameBytes = padded;
        kvtest::RtspServer server(options);
        auto source = Make(server.Url("/live"), 2);
        auto h = boost::make_shared<RecordingHandler>();
        source->Start(h);
        ASSERT_TRUE(h->WaitFor([&] { return h->video >= int(expected.size()); }, std::chrono::seconds(30)))
            << h->video << " pictures";
        source->Stop();
        h->With([&] {
            std::vector<std::string> got;
            int paddedSeen = 0;
            for (const devdb_test::Frame& f : h->frames) {
                if (f.type != 0) continue;
                const std::vector<std::string> slices = Slices(f.data.data(), f.data.size());
                got.insert(got.end(), slices.begin(), slices.end());
                const std::string bytes(f.data.begin(), f.data.end());
                const size_t uuid = bytes.find("koravel padding.");
                if (!padded || uuid == std::string::npos) continue;
                ++paddedSeen;
                const size_t run = bytes.find_first_not_of('\xaa', uuid + 16);
                ASSERT_NE(std::string::npos, run);
                EXPECT_LT(size_t(padded) * 4 / 5, run - uuid - 16);
                EXPECT_EQ(0, bytes.compare(run, 5, std::string("\x80\0\0\0\1", 5))) << "after " << run - uuid;
            }
            EXPECT_TRUE(got == expected) << got.size() << " slices";
            if (padded) {
                EXPECT_LE(1, paddedSeen);
            }
            // All but the first few, which are held (copies) until pictures
            // have come at the camera's pace for a fifth of a second and say
            // their times: the first five at 25 a second. How many more a
            // loaded machine holds depends on its pace (a 3 MB key frame
            // sent slowly and the pictures after it at once), but once one
            // picture comes in its block every later one does.
            const auto first = std::find_if(h->frames.begin(), h->frames.end(),
                                            [](const devdb_test::Frame& f) { return f.type == 0 && f.inBlock; });
            ASSERT_NE(h->frames.end(), first);
            for (auto f = first; f != h->frames.end(); ++f)
                if (f->type == 0) {
                    EXPECT_TRUE(f->inBlock) << "a copy after picture " << first - h->frames.begin();
                }
            EXPECT_GE(h->video - 5, h->inBlock);
            if (!padded) {
                EXPECT_LE(h->video - 8, h->inBlock);
            }
            EXPECT_TRUE(h->dropped.empty());
        });
    }
}

namespace {

// How many lines of a replay camera's request log hold `what`.
size_t LinesWith(const std::string& log, const std::string& what) {
    size_t n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) n += line.find(what) != std::string::npos;
    return n;
}

// Sessions whose URL names "/brief" give up on a quiet camera after 3 s
// (a picture that never ends is dropped after as long), the others after a
// minute: the cameras go quiet once they played their clip, and the test
// looks at what came before that.
CRtspFeedControlBase* OpenWithTimeOut(const CRTSPParameters& params) {
    CRTSPParameters p = params;
    p.timeout_ms = p.url.find("/brief") != std::string::npos ? 3000 : 60000;
    return RtspFeed_Open(p);
}

}  // namespace

// Cameras whose pictures are larger than the stream takes, not whole, or
// come in bursts: each picture the camera made reaches the source or is
// counted once with its reason, none empty; the session never ends; and
// the receiver reports say exactly the packets the camera left out.
TEST_F(RtspServerTest, GivenLargeBrokenOrHeldPictures_ThenEachIsKeptOrCountedOnceAndTheSessionGoesOn) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip8.mp4"), 8));
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip14.mp4"), 14));
    rtsp::Source::SetOpenFunctionForTests(&OpenWithTimeOut);
    const std::shared_ptr<void> restore(nullptr, [](void*) { rtsp::Source::SetOpenFunctionForTests(nullptr); });
    struct Case {
        const char* name;
        const char* clip;
        std::function<void(kvtest::RtspServerOptions&)> camera;
        uint32_t limit;  // the stream's largest frame, 0: the default
        // The faults the camera makes (as its log names them), each with
        // the reason it is counted under ("": it is no fault here).
        std::map<std::string, std::string> reasons;
        const char* path = "/live";
    };
    const std::string kLarger = "larger than the video buffer";
    const std::vector<Case> cases = {
        {"2 MB key frames over a limit of 1 MB", "clip8.mp4",
         [](kvtest::RtspServerOptions& o) { o.replayFaults.keyFrameBytes = 2 << 20; }, 1 << 20,
         {{"bigKeyFrame", kLarger}}},
        {"4 MB key frames under a limit of 8 MB, two pictures lost on the way", "clip8.mp4",
         [](kvtest::RtspServerOptions& o) {
             o.replayFaults.keyFrameBytes = 4 << 20;
             o.replayLostPictures = {30, 60};
         },
         8 << 20, {{"bigKeyFrame", ""}}},
        {"every tenth picture without its first fragment", "clip8.mp4",
         [](kvtest::RtspServerOptions& o) { o.replayFaults.startLostEvery = 10; }, 0,
         {{"startLost", "a NAL unit of it lacks its first packet"}}},
        // Filler after a picture's marker, with its RTP time, is no picture:
        // its packets are passed over.
        {"a filler unit of 65,535 bytes after every tenth picture", "clip8.mp4",
         [](kvtest::RtspServerOptions& o) { o.replayFaults.fillerEvery = 10; }, 0,
         {{"filler", ""}}},
        {"a picture that never ends, 3 MB of it", "clip8.mp4",
         [](kvtest::RtspServerOptions& o) {
             o.replayFaults.endlessAt = 1.5;
             o.replayFaults.endlessSeconds = 3;
             o.replayFaults.endlessRate = 1 << 20;
         },
         1 << 20, {{"endless", kLarger}}},
        {"a picture that never ends, 3 MB of it, under the default limit", "clip8.mp4",
         [](kvtest::RtspServerOptions& o) {
             o.replayFaults.endlessAt = 1.5;
             o.replayFaults.endlessSeconds = 3;
             o.replayFaults.endlessRate = 1 << 20;
         },
         0, {{"endless", "a NAL unit of it lacks its last packet"}}, "/long"},
        {"a picture that never ends, slowly", "clip8.mp4",
         [](kvtest::RtspServerOptions& o) {
             o.replayFaults.endlessAt = 1.5;
             o.replayFaults.endlessSeconds = 5;
             o.replayFaults.endlessRate = 20000;
         },
         0, {{"endless", "its end never came"}}, "/brief"},
        {"10 s of pictures at once at the start", "clip14.mp4",
         [](kvtest::RtspServerOptions& o) { o.replayBurstSeconds = 10; }, 0, {}},
        {"8 s of pictures at once after a stall", "clip14.mp4",
         [](kvtest::RtspServerOptions& o) { o.replayFaults.stalls = {{2, 8}}; }, 0, {}},
    };
    struct Run {
        kvtest::RtspServerOptions options;
        std::unique_ptr<kvtest::RtspServer> camera;
        boost::shared_ptr<media::Source> source;
        boost::shared_ptr<RecordingHandler> handler;
    };
    std::vector<Run> runs(cases.size());
    kvtest::LogCapture log({"rtspfeed"});
    for (size_t i = 0; i < cases.size(); ++i) {
        kvtest::RtspServerOptions& o = runs[i].options;
        o.replayClip = dir.file(cases[i].clip);
        o.replayClipStart = "20240501T100000Z";
        o.replayHold = true;
        cases[i].camera(o);
        runs[i].camera.reset(new kvtest::RtspServer(o));
        media::SourceSettings s;
        s.url = runs[i].camera->Url(cases[i].path);
        s.transport = 2;
        s.video_max_frame_size = cases[i].limit;
        s.log_tag = "[test]";
        runs[i].source = manager->GetMediaSource(s);
        runs[i].handler = boost::make_shared<RecordingHandler>();
        runs[i].source->Start(runs[i].handler);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        RecordingHandler& h = *runs[i].handler;
        const kvtest::RtspServer& camera = *runs[i].camera;
        // The camera's one play ends (a session that fails plays again).
        std::string requests;
        int made = 0;
        const bool played = kvtest::WaitUntil(
            [&] {
                requests = camera.RequestLog();
                const size_t at = requests.find("\"played\"");
                return at != std::string::npos && std::sscanf(requests.c_str() + at, "\"played\": %d", &made) == 1;
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(played) << h.With([&] { return h.errors.empty() ? "" : h.errors.front().message; });
        if (!played) continue;
        // What the camera did, as the source is to count it.
        std::map<std::string, uint64_t> expected;
        uint64_t notPictures = 0;
        for (const auto& r : c.reasons) {
            const size_t n = LinesWith(requests, "\"fault\": \"" + r.first + "\"");
            EXPECT_GT(n, 0u) << r.first;
            if (r.second.empty()) continue;
            expected[r.second] += n;
            if (r.first == "filler") notPictures += n;
        }
        // Each picture lost on the way is a gap of its own here.
        if (!runs[i].options.replayLostPictures.empty())
            expected["packets of the camera's video are missing"] = runs[i].options.replayLostPictures.size();
        uint64_t drops = 0;
        for (const auto& e : expected) drops += e.second;
        // Every picture made came, or was dropped, and nothing more.
        EXPECT_TRUE(h.WaitFor([&] {
            uint64_t counted = 0;
            for (const auto& d : h.dropped) counted += d.second;
            return uint64_t(h.video) + counted - notPictures >= uint64_t(made);
        }, std::chrono::seconds(30)));
        runs[i].source->Stop();
        h.With([&] {
            EXPECT_EQ(expected, h.dropped);
            EXPECT_EQ(uint64_t(made) - (drops - notPictures), uint64_t(h.video));
            EXPECT_TRUE(h.errors.empty()) << (h.errors.empty() ? "" : h.errors.front().message);
            size_t empty = 0;
            for (const devdb_test::Frame& f : h.frames)
                empty += f.type == 0 && Slices(f.data.data(), f.data.size()).empty();
            EXPECT_EQ(0u, empty);
        });
        // The receiver reports count what was lost, and only that.
        std::istringstream lines(requests);
        size_t reports = 0;
        for (std::string line; std::getline(lines, line);) {
            long long highest = 0, reported = 0, skipped = 0;
            if (std::sscanf(line.c_str(), "{\"highest\": %lld, \"lost\": %lld, \"rtcp\": \"RR\", \"skipped\": %lld",
                            &highest, &reported, &skipped) != 3)
                continue;
            ++reports;
            EXPECT_EQ(skipped, reported) << line;
        }
        EXPECT_GT(reports, 0u);
        if (expected.count(kLarger)) {
            EXPECT_GT(log.Count("(set the camera's \"videoMaxFrameSize\" to "), 0u);
        }
    }
}

namespace {

using Counts = std::map<std::string, uint64_t>;

// The sum of the "packets" of the request log's lines that hold `what`.
uint64_t PacketsOf(const std::string& log, const std::string& what) {
    uint64_t n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("\"packets\": ");
        if (line.find(what) != std::string::npos && at != std::string::npos) n += std::stoull(line.substr(at + 11));
    }
    return n;
}

// How many pictures the camera's plays made, once one of them played to its end.
int WaitForPlayed(const kvtest::RtspServer& camera) {
    int made = -1;
    kvtest::WaitUntil(
        [&] {
            const std::string log = camera.RequestLog();
            const size_t at = log.find("\"played\"");
            return at != std::string::npos && std::sscanf(log.c_str() + at, "\"played\": %d", &made) == 1;
        },
        std::chrono::seconds(60));
    return made;
}

// Every one of the `made` pictures reaches `h` within `limit`, then the
// source stops; none was counted lost.
template <class Source>
void StopAfterEveryPicture(Source& source, RecordingHandler& h, int made, std::chrono::milliseconds limit) {
    EXPECT_TRUE(h.WaitFor([&] { return h.video >= made; }, limit)) << h.video << " of " << made << " pictures";
    source.Stop();
    h.With([&] {
        EXPECT_EQ(made, h.video);
        EXPECT_TRUE(h.dropped.empty()) << h.dropped.begin()->first;
    });
}

}  // namespace

// A camera whose RTCP channel carries bytes that are no RTCP, BYEs of
// other sources, and pictures sent again on a channel no SETUP named: every
// such packet is counted once, by its reason, every picture still comes
// and the session goes on. Only a well-formed BYE of the camera's own
// source ends it, and the picture it cuts is dropped and counted, over TCP
// and over UDP alike.
TEST_F(RtspServerTest, GivenJunkOnTheCamerasRtcpAndChannels_ThenEachPacketIsCountedAndOnlyTheCamerasByeEndsIt) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 8));
    const std::string kBadRtcp = "its RTCP does not parse";
    const std::string kStray = "it came on an interleaved channel the camera's SETUP did not name";
    const std::string kCut = "the camera ended its stream (RTCP BYE) within it";
    struct Case {
        const char* name;
        std::function<void(kvtest::RtspServerOptions&)> camera;
        // The picture within which the camera says BYE (a key frame: three
        // packets at least), -1 for none.
        int cut;
        int32_t transport = 2;  // 2: TCP, 1: UDP
    };
    const std::vector<Case> cases = {
        {"RTCP junk within every other picture, another source's BYE, a stray channel",
         [](kvtest::RtspServerOptions& o) {
             o.replayFaults.rtcpJunkEvery = 2;
             o.replayFaults.otherByeEvery = 25;
             o.replayFaults.strayEvery = 10;
         },
         -1},
        {"the camera's BYE within a picture, RTCP junk beside it",
         [](kvtest::RtspServerOptions& o) { o.replayFaults.rtcpJunkEvery = 3; }, 100},
        // The camera ends its stream there: the rest of the picture never comes.
        {"the camera's BYE within a picture and nothing after it, RTCP junk before it",
         [](kvtest::RtspServerOptions& o) {
             o.replayFaults.rtcpJunkEvery = 3;
             o.replayFaults.byeCutsShort = true;
         },
         100},
        {"over UDP, the camera's BYE within a picture and nothing after it, RTCP junk before it",
         [](kvtest::RtspServerOptions& o) {
             o.replayFaults.rtcpJunkEvery = 3;
             o.replayFaults.byeCutsShort = true;
         },
         100, 1},
        // While the session still looks at what its streams are.
        {"over UDP, the camera's BYE within its first picture and nothing after it",
         [](kvtest::RtspServerOptions& o) {
             o.replayFaults.rtcpJunkEvery = 3;
             o.replayFaults.byeCutsShort = true;
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::RtspServerOptions o;
        o.replayClip = dir.file("clip.mp4");
        o.replayClipStart = "20240501T100000Z";
        o.replayHold = true;
        c.camera(o);
        o.replayFaults.byeWithin = c.cut;
        kvtest::RtspServer camera(o);
        auto source = Make(camera.Url("/live"), c.transport);
        auto h = boost::make_shared<RecordingHandler>();
        h->keepData = false;
        source->Start(h);
        const int made = WaitForPlayed(camera);
        ASSERT_GT(made, 0) << camera.RequestLog();
        // The pictures before the BYE, and every one of the play after it.
        const bool cut = c.cut >= 0;
        const int expected = cut ? c.cut + made : made;
        EXPECT_TRUE(h->WaitFor([&] { return h->video >= expected; }, std::chrono::seconds(30)));
        const std::string log = camera.RequestLog();
        const uint64_t junk = LinesWith(log, "\"fault\": \"rtcpJunk\"");
        EXPECT_GT(junk, 0u);
        // Counted once the packets after them were read.
        EXPECT_TRUE(h->WaitFor([&] { return h->skipped[kBadRtcp] >= junk; }, std::chrono::seconds(10)));
        source->Stop();
        h->With([&] {
            EXPECT_EQ(expected, h->video);
            Counts skipped{{kBadRtcp, junk}};
            if (!cut) skipped[kStray] = PacketsOf(log, "strayChannel");
            EXPECT_EQ(skipped, h->skipped);
            EXPECT_EQ(cut ? Counts({{kCut, 1}}) : Counts(), h->dropped);
        });
        EXPECT_EQ(cut ? 2u : 1u, LinesWith(log, "\"method\": \"PLAY\"")) << log;
        if (!cut) {
            EXPECT_GT(LinesWith(log, "\"fault\": \"otherBye\""), 0u);
        }
    }
}

// A camera switched off: it finishes the picture going out, then ends its
// stream with a BYE. Over either transport every picture it sent comes,
// the last one too, and none is counted lost.
TEST_F(RtspServerTest, GivenACameraSwitchedOffAfterAWholePicture_ThenItsLastPictureComesOverTcpAndUdp) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 8));
    for (int32_t transport : {2, 1}) {
        SCOPED_TRACE(transport == 2 ? "TCP" : "UDP");
        const std::string off = dir.file("off" + std::to_string(transport));
        kvtest::RtspServerOptions o = kvtest::Replay(dir.file("clip.mp4"));
        o.replayEndFile = off;
        kvtest::RtspServer camera(o);
        auto [source, h] = StartCounting(camera, transport);
        ASSERT_TRUE(h->WaitFor([&] { return h->video >= 20; }, std::chrono::seconds(30)));
        kvtest::WriteFile(off, "");
        const int made = WaitForPlayed(camera);
        ASSERT_GE(made, 20) << camera.RequestLog();
        StopAfterEveryPicture(*source, *h, made, std::chrono::seconds(10));
    }
}

// A camera that pauses after a whole picture (its last packet carries the
// marker) and keeps its session: that picture comes at once over either
// transport, not when the session's next packet (a keep-alive's, the next
// picture's) shows up seconds later.
TEST_F(RtspServerTest, GivenACameraThatPausesAfterAWholePicture_ThenThatPictureComesAtOnceOverTcpAndUdp) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 4));
    for (int32_t transport : {2, 1}) {
        SCOPED_TRACE(transport == 2 ? "TCP" : "UDP");
        kvtest::RtspServerOptions o = kvtest::Replay(dir.file("clip.mp4"));
        o.replayHold = true;
        kvtest::RtspServer camera(o);
        auto [source, h] = StartCounting(camera, transport);
        const int made = WaitForPlayed(camera);
        ASSERT_GT(made, 0) << camera.RequestLog();
        // The camera sends nothing more: a second is ample, the keep-alive
        // that used to bring the picture comes far later.
        StopAfterEveryPicture(*source, *h, made, std::chrono::seconds(1));
    }
}

// An H.265 camera (the replay of a libx265 clip, its units in RFC 7798's
// single NAL unit and fragmentation packets): every picture it sent comes,
// none dropped, its parameters naming H.265 (codec 9) at the clip's size,
// over either transport.
TEST_F(RtspServerTest, GivenAnH265Camera_ThenEveryPictureItSentComesOverTcpAndUdp) {
    kvtest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kvtest::RunFfmpegCached({"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=640x360:rate=25:duration=3", "-c:v", "libx265", "-preset",
                                         "ultrafast", "-x265-params", "keyint=25:open-gop=0:log-level=error",
                                         "-b:v", "2M", "-pix_fmt", "yuv420p", "-an"},
                                        clip));
    for (int32_t transport : {2, 1}) {
        SCOPED_TRACE(transport == 2 ? "TCP" : "UDP");
        kvtest::RtspServerOptions o = kvtest::Replay(clip);
        o.replayHold = true;
        kvtest::RtspServer camera(o);
        auto [source, h] = StartCounting(camera, transport);
        const int made = WaitForPlayed(camera);
        ASSERT_EQ(made, 75) << camera.RequestLog();
        StopAfterEveryPicture(*source, *h, made, std::chrono::seconds(10));
        h->With([&] {
            ASSERT_FALSE(h->params.empty());
            ASSERT_TRUE(h->params.front().video);
            EXPECT_EQ(9, h->params.front().video->codec);
            EXPECT_EQ(640, h->params.front().video->width);
            EXPECT_EQ(360, h->params.front().video->height);
        });
    }
}

// A camera that describes H.264 and puts H.265 units before some of its
// pictures: every picture comes, without them (a record of such pictures
// reads "missing picture in access unit"), and each unit is counted.
TEST_F(RtspServerTest, GivenH265UnitsInAnH264Camera_ThenEveryPictureComesWithoutThemAndEachIsCounted) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 4));
    kvtest::RtspServerOptions o;
    o.replayClip = dir.file("clip.mp4");
    o.replayClipStart = "20240501T100000Z";
    o.replayHold = true;
    o.replayFaults.h265Every = 7;
    kvtest::RtspServer camera(o);
    auto source = Make(camera.Url("/live"), 2);
    auto h = boost::make_shared<RecordingHandler>();
    source->Start(h);
    const int made = WaitForPlayed(camera);
    ASSERT_GT(made, 0) << camera.RequestLog();
    const uint64_t units = 3 * LinesWith(camera.RequestLog(), "\"fault\": \"h265Units\"");
    ASSERT_GT(units, 0u);
    const std::string kCounted = "an H.265 NAL unit in an H.264 stream";
    EXPECT_TRUE(h->WaitFor([&] { return h->video >= made && h->skipped[kCounted] >= units; }, std::chrono::seconds(30)));
    source->Stop();
    h->With([&] {
        EXPECT_EQ(made, h->video);
        EXPECT_EQ(Counts({{kCounted, units}}), h->skipped);
        EXPECT_EQ(Counts(), h->dropped);
        // No unit of a picture reads as an H.265 header.
        const std::string h265Sps("\0\0\0\1\x42\x01", 6);
        for (const devdb_test::Frame& f : h->frames)
            EXPECT_EQ(std::string::npos, std::string(f.data.begin(), f.data.end()).find(h265Sps));
    });
}

// A picture cut by the camera's BYE or by its connection's end, whether it
// is too large for the camera's "videoMaxFrameSize" (its packets are
// passed over as they come) or being written into its block under the
// default limit: it is dropped and counted, once, as cut.
TEST_F(RtspServerTest, GivenAPictureCutByTheCamerasByeOrItsConnection_ThenItIsCountedAsCutOverTheLimitOrUnder) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 8));
    struct Case {
        const char* then;  // what the camera does after 400 kB of the picture
        uint32_t limit;    // 0: the default, above those 400 kB
        const char* counted;
    };
    const Case cases[] = {{"bye", 100000, "the camera ended its stream (RTCP BYE) within it"},
                          {"hangUp", 100000, "the camera's connection ended within it"},
                          {"bye", 0, "the camera ended its stream (RTCP BYE) within it"},
                          {"hangUp", 0, "the camera's connection ended within it"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.then) + (c.limit ? " over the limit" : " under the limit"));
        kvtest::RtspServerOptions o;
        o.replayClip = dir.file("clip.mp4");
        o.replayClipStart = "20240501T100000Z";
        o.replayFaults.endlessAt = 1;
        o.replayFaults.endlessSeconds = 0.4;
        o.replayFaults.endlessRate = 1000000;
        o.replayFaults.endlessThen = c.then;
        kvtest::RtspServer camera(o);
        auto source = Make(camera.Url("/live"), 2, c.limit);
        auto h = boost::make_shared<RecordingHandler>();
        h->keepData = false;
        source->Start(h);
        EXPECT_TRUE(h->WaitFor([&] { return h->dropped[c.counted] >= 1; }, std::chrono::seconds(30)))
            << camera.RequestLog();
        source->Stop();
        // Each session the camera cut counts one; nothing else is dropped.
        const uint64_t cuts = LinesWith(camera.RequestLog(), std::string("\"then\": \"") + c.then + "\"");
        h->With([&] {
            ASSERT_EQ(1u, h->dropped.size()) << ::testing::PrintToString(h->dropped);
            EXPECT_LE(h->dropped[c.counted], cuts);
        });
    }
}

// A UDP camera beside a host that sends RTP and RTCP to the camera's ports
// from another address: the pictures are the camera's, every one of them
// and whole; each injected datagram is counted and the sender logged.
TEST_F(RtspServerTest, GivenAUdpCameraAndAnInjectorOnAnotherAddress_ThenOnlyTheCamerasPicturesComeAndTheRestIsCounted) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 10));
    kvtest::RtspServerOptions o;
    o.replayClip = dir.file("clip.mp4");
    o.replayClipStart = "20240501T100000Z";
    o.replayHold = true;
    kvtest::RtspServer camera(o);
    kvtest::LogCapture log({"rtspfeed"});
    auto source = Make(camera.Url("/live"), 1);
    auto h = boost::make_shared<RecordingHandler>();
    source->Start(h);
    ASSERT_TRUE(h->WaitFor([&] { return h->video >= 5; })) << h->order;
    // The ports the session asked the camera to send to.
    int rtpPort = 0;
    {
        const std::string requests = camera.RequestLog();
        const size_t at = requests.find("client_port=");
        ASSERT_NE(std::string::npos, at) << requests;
        rtpPort = std::atoi(requests.c_str() + at + 12);
        ASSERT_GT(rtpPort, 0) << requests;
    }
    const int injector = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(injector, 0);
    const std::shared_ptr<void> closeInjector(nullptr, [injector](void*) { ::close(injector); });
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ASSERT_EQ(1, ::inet_pton(AF_INET, "127.0.0.66", &from.sin_addr));
    ASSERT_EQ(0, ::bind(injector, reinterpret_cast<sockaddr*>(&from), sizeof(from))) << std::strerror(errno);
    // RTP of the camera's payload type, random numbers and bytes, to its RTP
    // port; random RTCP to its RTCP port. In batches, each counted before
    // the next goes, so that no full socket buffer loses any.
    std::mt19937 random(11);
    uint64_t sent = 0;
    for (int batch = 0; batch < 20; ++batch) {
        for (int i = 0; i < 100; ++i) {
            const bool rtcp = i % 10 == 9;
            std::string packet(rtcp ? 40 : 1012, '\0');
            for (char& b : packet) b = char(random());
            if (!rtcp) {
                packet[0] = char(0x80);
                packet[1] = char(96 | (i % 7 == 0 ? 0x80 : 0));
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(rtpPort + (rtcp ? 1 : 0)));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(ssize_t(packet.size()),
                      ::sendto(injector, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
            ++sent;
        }
        ASSERT_TRUE(h->WaitFor([&] { return h->foreign >= sent; }, std::chrono::seconds(10)))
            << h->With([&] { return h->foreign; }) << " of " << sent;
    }
    const int made = WaitForPlayed(camera);
    ASSERT_GT(made, 0);
    EXPECT_TRUE(h->WaitFor([&] { return h->video >= made; }, std::chrono::seconds(30)));
    source->Stop();
    h->With([&] {
        EXPECT_EQ(made, h->video);
        EXPECT_EQ(sent, h->foreign);
        EXPECT_EQ(Counts(), h->dropped);
        EXPECT_EQ(Counts(), h->skipped);
        EXPECT_TRUE(h->errors.empty());
    });
    EXPECT_GT(log.Count("from 127.0.0.66:"), 0u);
}

// A UDP camera that sends nothing while a host beside it, on its own
// address, sends RTP to the session's port: none of it is taken, and the
// session's end says why.
TEST_F(RtspServerTest, GivenAUdpSessionWhoseEveryDatagramIsForeign_ThenItsEndSaysSo) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 10));
    kvtest::RtspServerOptions o;
    o.replayClip = dir.file("clip.mp4");
    o.replayClipStart = "20240501T100000Z";
    o.replayUdp.firstAfterSeconds = 600;  // a camera that never sends
    kvtest::RtspServer camera(o);
    auto source = Make(camera.Url("/live"), 1);
    auto h = boost::make_shared<RecordingHandler>();
    source->Start(h);
    int rtpPort = 0;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const std::string requests = camera.RequestLog();
        const size_t at = requests.find("client_port=");
        if (at != std::string::npos) rtpPort = std::atoi(requests.c_str() + at + 12);
        return rtpPort > 0;
    })) << camera.RequestLog();
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    const std::shared_ptr<void> closeSender(nullptr, [sender](void*) { ::close(sender); });
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(rtpPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Of the camera's address, numbers and times at random: no source that proves itself.
    std::mt19937 random(5);
    const int sent = 40;
    for (int i = 0; i < sent; ++i) {
        std::string packet(300, '\0');
        for (char& b : packet) b = char(random());
        packet[0] = char(0x80);
        packet[1] = char(96);
        ASSERT_EQ(ssize_t(packet.size()),
                  ::sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    }
    ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty(); }, std::chrono::seconds(30))) << camera.RequestLog();
    source->Stop();
    h->With([&] {
        EXPECT_EQ(0, h->video);
        EXPECT_EQ(uint64_t(sent), h->foreign);
        const std::string said = h->errors.front().message;
        EXPECT_NE(std::string::npos, said.find("every datagram that came to its ports was another sender's (the last "
                                               "from 127.0.0.1:"))
            << said;
        EXPECT_NE(std::string::npos, said.find("none the camera's")) << said;
    });
}

// A camera that changes its picture size: the new size is said before the
// first picture that has it, which is a key frame.
TEST_F(RtspServerTest, GivenACameraThatChangesItsPictureSize_ThenTheNewSizeComesBeforeItsFirstPicture) {
    kvtest::TempDir dir;
    std::string log;
    for (const char* size : {"320x240", "640x360"})
        ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  std::string("testsrc=size=") + size + ":rate=25:duration=1", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-f", "h264",
                                  dir.file(std::string(size) + ".h264")},
                                 &log))
            << log;
    kvtest::WriteFile(dir.file("both.h264"),
                      kvtest::ReadFile(dir.file("320x240.h264")) + kvtest::ReadFile(dir.file("640x360.h264")));
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-r", "25", "-f", "h264", "-i",
                              dir.file("both.h264"), "-c", "copy", dir.file("clip.mp4")},
                             &log))
        << log;
    kvtest::RtspServerOptions options;
    options.replayClip = dir.file("clip.mp4");
    options.replayClipStart = "20240501T100000Z";
    options.replayHold = true;
    kvtest::RtspServer server(options);
    auto source = Make(server.Url("/live"), 2);
    auto h = boost::make_shared<RecordingHandler>();
    h->keepData = false;
    source->Start(h);
    ASSERT_TRUE(h->WaitFor([&] { return h->video >= 50; }, std::chrono::seconds(30))) << h->order;
    source->Stop();
    h->With([&] {
        // The sizes said, each with whether the picture after it was a key frame.
        std::vector<std::string> said;
        size_t p = 0, f = 0;
        for (size_t i = 0; i < h->order.size(); ++i) {
            if (h->order[i] == 'P') {
                const auto& params = h->params[p++];
                if (!params.video) continue;
                // The clip has no sound: the next frame is the next picture.
                const bool key = f < h->frames.size() && h->frames[f].key;
                said.push_back(std::to_string(params.video->width) + "x" + std::to_string(params.video->height) +
                               (key ? " key" : ""));
            } else if (h->order[i] == 'V' || h->order[i] == 'A') {
                ++f;
            }
        }
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ("320x240 key", said[said.size() - 2]);
        EXPECT_EQ("640x360 key", said.back());
        EXPECT_EQ(50, h->video);
    });
}

TEST_F(RtspServerTest, GivenAudioOnlyMount_ThenOnlyAudioArrives) {
    kvtest::RtspServer server;
    auto source = Make(server.Url("/audio"), 0);
    auto h = boost::make_shared<RecordingHandler>();
    source->Start(h);
    ASSERT_TRUE(h->WaitFor([&] { return h->audio >= 10; })) << h->order;
    source->Stop();
    EXPECT_EQ(h->video, 0);
    EXPECT_EQ(h->order[0], 'P');
    ASSERT_TRUE(h->params[0].audio);
}

TEST_F(RtspServerTest, GivenCredentials_ThenRefusedWithout401AndServedWith) {
    kvtest::RtspServerOptions options;
    options.user = "viewer";
    options.password = "s3cret";
    kvtest::RtspServer server(options);
    kvtest::LogCapture log;
    struct Case {
        std::string user, password;
        bool served;
    };
    for (const Case& c : {Case{"", "", false}, Case{"viewer", "wrong", false}, Case{"viewer", "s3cret", true}}) {
        SCOPED_TRACE(c.password);
        auto source = Make(server.Url("/live", c.user, c.password), 2);
        auto h = boost::make_shared<RecordingHandler>();
        source->Start(h);
        if (c.served) {
            ExpectLiveStream(*h, true);
        } else {
            ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty(); })) << server.Log();
            EXPECT_EQ(h->errors[0].code, media::SourceError::Credentials);
            EXPECT_EQ(h->video, 0);
        }
        source->Stop();
    }
    // Refusals are logged with the URL, the password hidden.
    EXPECT_TRUE(log.Contains("viewer:")) << ::testing::PrintToString(log.Lines());
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
}

TEST_F(RtspServerTest, GivenAServerKilledMidStream_ThenAConnectionErrorAndNothingAfterStop) {
    for (int32_t transport : {2, 1}) {
        SCOPED_TRACE(transport);
        kvtest::RtspServer server;
        auto source = Make(server.Url("/live"), transport);
        auto h = boost::make_shared<RecordingHandler>();
        h->keepData = false;
        source->Start(h);
        ASSERT_TRUE(h->WaitFor([&] { return h->video >= 5; }));
        server.Kill();
        // Over UDP nothing tells us; the session's time-out (10 s) notices.
        ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(h->errors[0].code, media::SourceError::Connection);
        EXPECT_TRUE(h->errors[0].stopped);
        source->Stop();
    }
}

// A camera that goes quiet without ending its session (2 s time-out): the
// reader waiting for its bytes keeps the session alive every half of it and
// still stops at once.
TEST_F(RtspServerTest, GivenAQuietCameraOverTcp_ThenTheSessionIsKeptAliveAndStopIsPrompt) {
    kvtest::TempDir dir;
    kvtest::RtspServerOptions options;
    options.replayClip = dir.file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(options.replayClip, 1));
    options.replayClipStart = "20240501T100000Z";
    options.replayHold = true;
    options.replaySessionTimeout = 2;
    kvtest::RtspServer server(options);
    auto source = Make(server.Url("/live"), 2);
    auto h = boost::make_shared<RecordingHandler>();
    h->keepData = false;
    source->Start(h);
    // Three keep-alives after the last picture: 3 s of quiet at the least.
    const auto keptAlive = [&] {
        const std::string log = server.RequestLog();
        const size_t played = log.find("\"played\"");
        return played != std::string::npos && LinesWith(log.substr(played), "GET_PARAMETER") >= 3;
    };
    EXPECT_TRUE(kvtest::WaitUntil(keptAlive, std::chrono::seconds(30))) << server.RequestLog();
    EXPECT_TRUE(h->With([&] { return h->errors.empty(); }));
    const auto before = std::chrono::steady_clock::now();
    source->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

// Cameras that send no RTCP, over TCP and UDP, under a session time-out of
// 3 s: one of a picture every 4 s is asked with keep-alives while it is
// quiet and its answers keep its one session; one of 25 a second that goes
// quiet (and answers all the same) is given up on after the time-out.
TEST_F(RtspServerTest, GivenQuietCamerasThatAnswer_ThenASlowOnesSessionIsKeptAndAFastOnesTimesOut) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 1, false, 0, 320, 240, 1));
    rtsp::Source::SetOpenFunctionForTests(&OpenWithTimeOut);
    const std::shared_ptr<void> restore(nullptr, [](void*) { rtsp::Source::SetOpenFunctionForTests(nullptr); });
    for (int32_t transport : {2, 1}) {
        for (bool slow : {true, false}) {
            SCOPED_TRACE(std::string(transport == 2 ? "TCP, " : "UDP, ") + (slow ? "slow" : "fast"));
            kvtest::RtspServerOptions options = kvtest::Replay(dir.file("clip.mp4"));
            options.replayHold = true;
            if (slow) options.replaySecondsPerPicture = 4;
            kvtest::RtspServer server(options);
            auto source = Make(server.Url("/brief"), transport);
            auto h = boost::make_shared<RecordingHandler>();
            h->keepData = false;
            source->Start(h);
            if (slow) {
                EXPECT_TRUE(h->WaitFor([&] { return h->video >= 4 || !h->errors.empty(); }, std::chrono::seconds(30)));
                // Asked while quiet between its pictures, at least twice each time.
                EXPECT_LE(5u, LinesWith(server.RequestLog(), "GET_PARAMETER")) << server.RequestLog();
            } else {
                EXPECT_TRUE(h->WaitFor([&] { return !h->errors.empty(); }, std::chrono::seconds(20)));
            }
            source->Stop();
            h->With([&] {
                if (slow) {
                    EXPECT_TRUE(h->errors.empty()) << h->errors.front().message;
                    EXPECT_LE(4, h->video);
                } else {
                    ASSERT_FALSE(h->errors.empty());
                    EXPECT_EQ(h->errors[0].code, media::SourceError::Connection);
                    EXPECT_EQ(25, h->video);
                }
            });
            if (slow) {
                EXPECT_EQ(1u, LinesWith(server.RequestLog(), "\"PLAY\"")) << server.RequestLog();
            }
        }
    }
}

// A camera of a picture every 3 s over UDP that sends no RTCP at all (and
// declares 25 a second): each picture comes at the camera's own step from
// the one before (the second too, which the demuxer hands on without a
// time), none retimed, none dropped.
TEST_F(RtspServerTest, GivenASlowCameraOverUdp_ThenEachPictureComesAtItsOwnTime) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 1, false, 0, 320, 240, 1));
    {
        kvtest::RtspServerOptions options = kvtest::Replay(dir.file("clip.mp4"));
        options.replaySecondsPerPicture = 3;
        options.replayHold = true;
        kvtest::RtspServer server(options);
        auto source = Make(server.Url("/video"), 1);
        auto h = boost::make_shared<RecordingHandler>();
        h->keepData = false;
        source->Start(h);
        ASSERT_TRUE(h->WaitFor([&] { return h->video >= 4; }, std::chrono::seconds(40))) << h->order;
        source->Stop();
        h->With([&] {
            EXPECT_TRUE(h->corrected.empty()) << ::testing::PrintToString(h->corrected);
            EXPECT_TRUE(h->dropped.empty()) << ::testing::PrintToString(h->dropped);
            for (size_t i = 1; i < h->frames.size(); ++i) {
                if (h->frames[i].type != 0) continue;
                EXPECT_NEAR(3000.0, double(h->frames[i].time_ms - h->frames[i - 1].time_ms), 50.0) << "picture " << i;
            }
        });
    }
}

// A camera that went away and came back at its address: the source,
// started once, finds it again by itself.
TEST_F(RtspServerTest, GivenAServerKilledAndStartedAgain_ThenFramesComeAgainWithoutARestart) {
    auto server = std::make_unique<kvtest::RtspServer>();
    auto source = Make(server->Url("/video"), 2);
    auto h = boost::make_shared<RecordingHandler>();
    h->keepData = false;
    source->Start(h);
    ASSERT_TRUE(h->WaitFor([&] { return h->video >= 5; }));
    server->Kill();
    ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty(); }, std::chrono::seconds(20)));
    const int before = h->With([&] { return h->video; });
    kvtest::RtspServerOptions again;
    again.port = server->port();
    auto back = std::make_unique<kvtest::RtspServer>(again);
    server.reset();
    EXPECT_TRUE(h->WaitFor([&] { return h->video >= before + 25; }, std::chrono::seconds(30))) << h->order;
    source->Stop();
}


// A camera whose port accepts and closes at once is asked again after 1, 2
// and 5 s, then every 10 s: the pauses grow and do not start over. (Each
// request is the source's look at the port: its hello.)
TEST_F(RtspServerTest, GivenAPortThatAcceptsAndCloses_ThenItIsAskedAgainAfter1And2And5ThenEvery10Seconds) {
    kvtest::AcceptingTcpPort camera;
    auto source = Make("rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/live", 2);
    auto h = boost::make_shared<RecordingHandler>();
    source->Start(h);
    const double pauses[] = {1, 2, 5, 10, 10};
    const size_t tries = std::size(pauses) + 1;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return camera.Requests().size() >= tries; }, std::chrono::seconds(60)));
    source->Stop();
    const auto times = camera.Requests();
    for (size_t i = 0; i + 1 < tries; ++i) {
        const double gap = std::chrono::duration<double>(times[i + 1] - times[i]).count();
        EXPECT_GE(gap, pauses[i] - 0.01) << "before try " << i + 2;
        EXPECT_LT(gap, pauses[i] + 2.0) << "before try " << i + 2;
    }
    ASSERT_FALSE(h->errors.empty());
    EXPECT_EQ(h->errors[0].code, media::SourceError::Connection);
}

TEST_F(RtspServerTest, GivenNothingOrGarbageBehindThePortOrNoHost_ThenAConnectionError) {
    const int port = kvtest::FreeTcpPort();
    std::vector<std::string> urls = {"rtsp://127.0.0.1:" + std::to_string(port) + "/live",
                                     "rtsp-axis://127.0.0.1:" + std::to_string(port) + "/live"};
    // A server that answers garbage to everything.
    const int garbagePort = kvtest::FreeTcpPort();
    kvtest::SocatProcess garbage(
        {"TCP-LISTEN:" + std::to_string(garbagePort) + ",bind=127.0.0.1,fork,reuseaddr", "SYSTEM:echo garbage; sleep 1"},
        garbagePort);
    urls.push_back("rtsp://127.0.0.1:" + std::to_string(garbagePort) + "/live");
    urls.push_back("rtsp:///no-host");
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        auto source = Make(url, 2);
        auto h = boost::make_shared<RecordingHandler>();
        source->Start(h);
        ASSERT_TRUE(h->WaitFor([&] { return !h->errors.empty(); }));
        EXPECT_EQ(h->errors[0].code, media::SourceError::Connection);
        source->Stop();
    }
}

// A camera sends a second of old frames at once, then goes on at its pace:
// the frames keep the camera's spacing from the first one on (the burst is
// stamped in the past), none is stamped after it arrived (by more than the
// first frames that came at the pace were late), and sound and picture
// stay together.
TEST_F(RtspServerTest, GivenAFirstBurstOfOldFrames_ThenTimesKeepTheSendersSpacingAndTheBurstIsStampedInThePast) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::MakeReplayClip(dir.file("clip.mp4"), 20, true));
    kvtest::RtspServerOptions options;
    options.replayClip = dir.file("clip.mp4");
    options.replayClipStart = "20240501T100000Z";
    options.replayBurstSeconds = 1;
    kvtest::RtspServer server(options);
    auto source = Make(server.Url("/live"), 2);
    auto h = boost::make_shared<RecordingHandler>();
    h->keepData = false;
    struct Seen {
        int64_t time, arrival;
    };
    std::vector<Seen> seen[2];  // picture, sound
    h->onFrame = [&](const device_db::media::Packet& p) {
        seen[p.type == 0 ? 0 : 1].push_back({p.time_ms, utils::GetLocalTimeInMs()});
    };
    source->Start(h);
    // Six seconds of picture: the burst and five at the camera's pace.
    ASSERT_TRUE(h->WaitFor([&] { return h->video >= 150 && h->audio >= 100; }, std::chrono::seconds(30))) << h->order;
    source->Stop();
    h->With([&] {
        const int64_t spacing[2] = {40, 20};  // 25 pictures, 50 sound packets a second
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "picture" : "sound");
            const std::vector<Seen>& s = seen[k];
            for (size_t i = 0; i < s.size(); ++i) {
                EXPECT_LE(s[i].time, s[i].arrival + 40) << i;
                if (i > 0) {
                    EXPECT_NEAR(s[i].time - s[i - 1].time, spacing[k], 1) << i;
                }
            }
            // The burst's first frame was a second old when it came.
            EXPECT_LE(s.front().time, s.front().arrival - 900);
        }
        // The sender's first sound goes with its first picture; the demuxer
        // gives out a picture when the next one begins.
        EXPECT_NEAR(seen[0].front().time, seen[1].front().time, 100);
    });
}

namespace {

// A recorder of the replay peer playing a clip of 4 s made in dir.
kvtest::RtspServerOptions Recorder(const kvtest::TempDir& dir) {
    kvtest::RtspServerOptions o;
    o.replayClip = dir.file("clip.mp4");
    EXPECT_TRUE(kvtest::MakeReplayClip(o.replayClip, 4));
    o.replayClipStart = "20240501T100000Z";
    return o;
}

}  // namespace

// A camera that answers its DESCRIBE with a redirect: to its own address the
// session follows with the credentials; to another host or port it follows
// without them, and says so once, naming both.
TEST_F(RtspServerTest, GivenARedirect_ThenTheCredentialsGoOnlyToTheirOwnHostAndPort) {
    kvtest::TempDir dir;
    kvtest::RtspServerOptions recorder = Recorder(dir);
    kvtest::RtspServer otherPort(recorder);
    recorder.host = "127.0.0.2";
    kvtest::RtspServer otherHost(recorder);
    struct Case {
        int status;
        const char* scheme;
        const kvtest::RtspServer* target;  // null: the camera's own address
    };
    const std::vector<Case> cases = {
        {301, "Basic", &otherHost}, {302, "Digest", &otherPort}, {303, "Basic", &otherPort},
        {305, "Digest", &otherHost}, {307, "Basic", &otherHost},  {302, "Digest", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.scheme + (c.target ? "" : " same address"));
        kvtest::RtspServerOptions camera = recorder;
        camera.host = "127.0.0.1";
        camera.user = "viewer";
        camera.password = "s3cret";
        camera.authScheme = c.scheme;
        camera.redirectPath = "/moved";
        camera.redirectStatus = c.status;
        camera.port = kvtest::FreeTcpPort();
        const std::string self = "rtsp://127.0.0.1:" + std::to_string(camera.port) + "/here";
        camera.redirectLocation = c.target ? c.target->Url("/there") : self;
        kvtest::RtspServer server(camera);
        kvtest::LogCapture log;
        auto source = Make(server.Url("/moved", "viewer", "s3cret"), 2);
        auto h = boost::make_shared<RecordingHandler>();
        h->keepData = false;
        source->Start(h);
        EXPECT_TRUE(h->WaitFor([&] { return h->video >= 10; })) << server.RequestLog();
        source->Stop();
        if (c.target) {
            EXPECT_EQ(c.target->RequestLog().find("Authorization"), std::string::npos) << c.target->RequestLog();
            const std::string from = "127.0.0.1:" + std::to_string(server.port());
            const std::string to = (c.target == &otherHost ? "127.0.0.2:" : "127.0.0.1:") +
                                   std::to_string(c.target->port());
            EXPECT_EQ(log.Count("redirected from " + from + " to " + to + ": followed without the credentials"), 1u)
                << ::testing::PrintToString(log.Lines());
        } else {
            // The camera's own address asked for them again, and got them.
            const std::string requests = server.RequestLog();
            size_t accepted = 0;
            std::istringstream lines(requests);
            for (std::string line; std::getline(lines, line);)
                accepted += line.find("/here") != std::string::npos &&
                            line.find("Authorization") != std::string::npos &&
                            line.find("\"answer\": 401") == std::string::npos;
            EXPECT_GT(accepted, 0u) << requests;
            EXPECT_FALSE(log.Contains("followed without the credentials"));
        }
        for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

namespace {

struct PlaybackWatch : CRtspFeedCallback {
    void RTSPOnStopWithResult(int r) override {
        std::lock_guard<std::mutex> l(m);
        result = r;
        stopped = true;
        cv.notify_all();
    }
    void RTSPOnVideoStreamType(int, unsigned, unsigned) override {}
    void RTSPOnAudioStreamType(int, unsigned, unsigned, unsigned char*, unsigned) override {}
    void RTSPOnNewVideoFrame(unsigned char*, unsigned, int, long long) override {}
    void RTSPOnNewAudioFrame(unsigned char*, unsigned, long long) override {}
    void RTSPOnMotion(unsigned char*, unsigned, unsigned, long long) override {}
    bool WaitStopped() {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(20), [this] { return stopped; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool stopped = false;
    int result = 0;
};

}  // namespace

TEST_F(RtspServerTest, GivenARecorderThatMovedElsewhere_WhenPlayed_ThenTheNewServerNeverGetsTheCredentials) {
    kvtest::TempDir dir;
    kvtest::RtspServerOptions recorder = Recorder(dir);
    recorder.user = "viewer";
    recorder.password = "s3cret";
    recorder.host = "127.0.0.2";
    kvtest::RtspServer elsewhere(recorder);
    recorder.host = "127.0.0.1";
    recorder.redirectPath = "/moved";
    recorder.redirectLocation = elsewhere.Url("/there");
    kvtest::RtspServer moved(recorder);
    kvtest::LogCapture log;
    PlaybackWatch watch;
    CRTSPParameters p;
    p.url = moved.Url("/moved", "viewer", "s3cret");
    p.callback = &watch;
    p.range_start = "20240501T100000Z";
    CRtspFeedControlBase* session = RtspFeed_Open(p);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(watch.WaitStopped());
    session->Release();
    EXPECT_EQ(watch.result, 401);
    EXPECT_EQ(elsewhere.RequestLog().find("Authorization"), std::string::npos) << elsewhere.RequestLog();
    EXPECT_EQ(log.Count("redirected from 127.0.0.1:" + std::to_string(moved.port()) + " to 127.0.0.2:" +
                        std::to_string(elsewhere.port()) + ": followed without the credentials"),
              1u)
        << ::testing::PrintToString(log.Lines());
}

namespace {

// The times a playback gives its pictures and its sound.
struct PlaybackTimes : PlaybackWatch {
    void RTSPOnNewVideoFrame(unsigned char*, unsigned, int, long long ms) override {
        std::lock_guard<std::mutex> l(m);
        video.push_back(ms);
    }
    void RTSPOnNewAudioFrame(unsigned char*, unsigned, long long ms) override {
        std::lock_guard<std::mutex> l(m);
        audio.push_back(ms);
    }
    std::vector<long long> video, audio;
};

}  // namespace

// A recorder's sound and picture of the same moment are stamped alike: each
// track's times count from its own RTP-Info time, also when the recorder's
// sound begins later than its picture (a first packet stamped as the
// picture's first was that much early).
TEST_F(RtspServerTest, GivenARecordingWithSound_WhenPlayed_ThenSoundAndPictureKeepTheirRtpInfoTimes) {
    kvtest::TempDir dir;
    for (double late : {0.0, 0.16}) {
        SCOPED_TRACE("sound begins " + std::to_string(late) + " s late");
        kvtest::RtspServerOptions recorder;
        recorder.replayClip = dir.file("clip.mp4");
        ASSERT_TRUE(kvtest::MakeReplayClip(recorder.replayClip, 2, true));
        recorder.replayClipStart = "20240501T100000Z";
        recorder.replayAudioLateSeconds = late;
        kvtest::RtspServer server(recorder);
        PlaybackTimes times;
        CRTSPParameters p;
        p.url = server.Url("/recording");
        p.callback = &times;
        p.range_start = "20240501T100000Z";
        CRtspFeedControlBase* session = RtspFeed_Open(p);
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(times.WaitStopped()) << server.RequestLog();
        session->Release();
        std::lock_guard<std::mutex> l(times.m);
        ASSERT_GE(times.video.size(), 40u);
        ASSERT_GE(times.audio.size(), 60u);
        // 25 pictures and 50 sound packets a second from the clip's start.
        const long long start = 1714557600000LL;
        EXPECT_NEAR(times.video.front(), start, 1);
        EXPECT_NEAR(times.audio.front(), start + static_cast<long long>(late * 1000), 5);
        EXPECT_NEAR(times.video.back() - times.video.front(), 40 * (long long)(times.video.size() - 1), 5);
        EXPECT_NEAR(times.audio.back() - times.audio.front(), 20 * (long long)(times.audio.size() - 1), 5);
    }
}

namespace {

// Each picture a playback gives: its decoding time and how much later it is
// shown.
struct PlaybackPictures : PlaybackWatch {
    void RTSPOnNewVideoFrameWithComposition(unsigned char*, unsigned, int key, long long ms,
                                            int composition) override {
        std::lock_guard<std::mutex> l(m);
        pictures.push_back({key, ms, composition});
    }
    struct Picture {
        int key;
        long long decodedMs;
        int compositionMs;
    };
    std::vector<Picture> pictures;
};

}  // namespace

// A recording with B-frames (GStreamer's depayloader gives its pictures no
// decoding time): every picture comes in decoding order with rising decoding
// times, none shown before it is decoded, and shown at the time the clip
// shows it.
TEST_F(RtspServerTest, GivenARecordingWithBFrames_WhenPlayed_ThenEveryPictureHasRisingDecodingTimesAndItsShownTime) {
    kvtest::TempDir dir;
    kvtest::RtspServerOptions recorder;
    recorder.replayClip = dir.file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(recorder.replayClip, 4, false, 2));
    recorder.replayClipStart = "20240501T100000Z";
    // The picture (by place in the clip's shown order) of each in decoding order.
    std::string probed;
    ASSERT_EQ(0, kvtest::Run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time",
                              "-of", "csv=p=0", recorder.replayClip},
                             &probed));
    std::vector<double> times;
    std::istringstream lines(probed);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    ASSERT_EQ(times.size(), 100u) << probed;
    const double low = *std::min_element(times.begin(), times.end());
    std::vector<long long> shownOrder;
    for (double t : times) shownOrder.push_back(std::llround((t - low) * 25));

    kvtest::RtspServer server(recorder);
    PlaybackPictures watch;
    CRTSPParameters p;
    p.url = server.Url("/recording");
    p.callback = &watch;
    p.range_start = "20240501T100000Z";
    CRtspFeedControlBase* session = RtspFeed_Open(p);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(watch.WaitStopped()) << server.RequestLog();
    session->Release();
    std::lock_guard<std::mutex> l(watch.m);
    ASSERT_EQ(watch.pictures.size(), shownOrder.size());
    const long long start = 1714557600000LL;
    size_t reordered = 0;
    for (size_t i = 0; i < watch.pictures.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const auto& pic = watch.pictures[i];
        EXPECT_EQ(pic.key != 0, i % 25 == 0);
        if (i > 0) {
            EXPECT_GT(pic.decodedMs, watch.pictures[i - 1].decodedMs);
        }
        EXPECT_GE(pic.compositionMs, 0);
        EXPECT_NEAR(pic.decodedMs + pic.compositionMs, start + 40 * shownOrder[i], 1);
        reordered += shownOrder[i] < (i > 0 ? shownOrder[i - 1] : 0);
    }
    EXPECT_GE(reordered, 20u);  // B-frames among them, shown before the picture decoded before them
    // Two pictures are decoded ahead of the first one shown after the key frame.
    EXPECT_EQ(watch.pictures[0].compositionMs, 80);
}
