// The analytics processors on a live raw camera, through the processor
// manager as the core drives it: frame_saver's shots (name, size, picture,
// rate, quota), the refused settings of AddProcessor, and a lite processor
// registered by name (start before the first picture, stop/swap/start on a
// reconnect and a settings reset, sinks, the run gate, the "auto" stream).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>

#include <json/reader.h>

#include <cc_jsoncmd/cc_info_service.h>
#include <cc_streams/viewport.h>
#include <cc_vca/analytics_context.h>
#include <cc_vca/frame_processors.h>
#include <cc_vca/frame_runner.h>
#include <cc_vca/processor_factory.h>
#include <cc_vca/processor_impl_base.h>
#include <cc_vca/processor_manager.h>
#include <cc_vca/processor_worker.h>
#include <kvtest/log_capture.h>

#include "vca_fixture.h"

namespace {

using std::chrono::seconds;
using vcatest::kVcaCam;

Json::Value ParseJ(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

cc_vca::ModuleSettings Settings(const std::string& stream, const std::string& global = "null") {
    cc_vca::ModuleSettings s;
    s.stream_config = ParseJ(stream);
    s.global_config = ParseJ(global);
    return s;
}

TEST(VcaManager, GivenAddProcessorCases_ThenEachIsAddedSkippedOrRefusedWithoutThrowing) {
    kvtest::TempDir dir;
    boost::shared_ptr<utils::mbus::MsgBus> bus(new utils::mbus::MsgBus("vca-add"));
    cc_vca::ProcessorManager manager(bus, cc_vca::CoreAccess());
    const std::string out = R"({"output_directory": ")" + dir.path() + R"("})";
    struct Case {
        const char* what;
        std::string name;
        std::string stream;
        std::string global;
        bool added;      // AddProcessor's answer
        bool registered; // a processor is there afterwards
    } cases[] = {
        {"disabled", "dummy", R"({"enabled": false})", "null", true, false},
        {"unknown name", "nonesuch", "{}", "null", false, false},
        {"names are exact", "Dummy", "{}", "null", false, false},
        {"enabled not a boolean", "dummy", R"({"enabled": "yes"})", "null", false, false},
        {"negative fps", "dummy", R"({"core": {"fps_limit": -1}})", "null", false, false},
        {"fps of the wrong type", "dummy", R"({"core": {"fps_limit": "5"}})", "null", false, false},
        {"settings not an object", "dummy", "[1]", "null", false, false},
        {"saver without a folder", "frame_saver", "{}", "null", false, false},
        {"saver in a relative folder", "frame_saver", "{}", R"({"output_directory": "../x"})", false, false},
        {"saver in a missing folder", "frame_saver", "{}", R"({"output_directory": "/nonexistent/x"})", false, false},
        {"saver with a path in its prefix", "frame_saver", R"({"file_prefix": "../a"})", out, false, false},
        {"forwarder without an output", "frame_fwd", "{}", "null", false, false},
        {"dummy", "dummy", R"({"core": {"fps_limit": 5}})", "null", true, true},
        {"saver", "frame_saver", R"({"file_prefix": "cam-1"})", out, true, true},
    };
    for (const Case& c : cases) {
        cc_vca::ProcessorManager m(bus, cc_vca::CoreAccess());
        EXPECT_EQ(c.added, m.AddProcessor(kVcaCam, c.name, Settings(c.stream, c.global))) << c.what;
        EXPECT_EQ(c.registered, bool(m.GetProcessor(kVcaCam, c.name))) << c.what;
        EXPECT_EQ(c.registered, !m.GetStreamProcessorSettings(c.name, kVcaCam).isNull()) << c.what;
    }
    // Replacing keeps only the second, with its settings.
    ASSERT_TRUE(manager.AddProcessor(kVcaCam, "dummy", Settings(R"({"n": 1})", R"({"g": 1})")));
    auto first = manager.GetProcessor(kVcaCam, "dummy");
    ASSERT_TRUE(manager.AddProcessor(kVcaCam, "dummy", Settings(R"({"n": 2})", R"({"g": 2})")));
    EXPECT_NE(first, manager.GetProcessor(kVcaCam, "dummy"));
    EXPECT_EQ(2, manager.GetStreamProcessorSettings("dummy", kVcaCam)["n"].asInt());
    EXPECT_EQ(2, manager.GetGlobalProcessorSettings("dummy")["g"].asInt());
    EXPECT_EQ(1u, manager.GetAllProcessors().size());
    // A legacy processor refuses new settings; the stored ones stay. Those
    // of a module that runs no processor are kept as they are.
    EXPECT_FALSE(manager.ResetStreamProcessorSettings("dummy", kVcaCam, ParseJ(R"({"n": 3})")));
    EXPECT_EQ(2, manager.GetStreamProcessorSettings("dummy", kVcaCam)["n"].asInt());
    EXPECT_TRUE(manager.ResetStreamProcessorSettings("faces", kVcaCam, ParseJ(R"({"n": 4})")));
    EXPECT_EQ(4, manager.GetStreamProcessorSettings("faces", kVcaCam)["n"].asInt());
    EXPECT_FALSE(manager.GetProcessor(kVcaCam, "faces"));
    // What the information reports.
    EXPECT_EQ(3u, cc_vca::GetAnalyticsInfo(utils::StreamId(), &manager)["modules"].size());
    EXPECT_EQ(0u, cc_vca::GetAnalyticsInfo(kVcaCam, &manager)["modules"].size());
    const cc_vca::AnalyticsCapabilities caps = cc_vca::GetAnalyticsCapabilities();
    ASSERT_EQ(3u, caps.module_infos.size());
    EXPECT_EQ(2, caps.module_infos[0].type);
    EXPECT_EQ(cc_vca::ModuleInfo::kUnavailable, caps.module_infos[0].load_mode);
}

// PSNR (dB) of a JPEG against ffmpeg's own scaling of the raw picture.
double PsnrAgainstScaled(const std::string& jpeg, const std::string& raw, int w, int h) {
    std::string out;
    kvtest::Run({"ffmpeg", "-hide_banner", "-nostats", "-i", jpeg, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                 "1920x1080", "-i", raw, "-lavfi",
                 "[1]scale=" + std::to_string(w) + ":" + std::to_string(h) +
                     ":flags=lanczos,format=yuv420p[r];[0]format=yuv420p[p];[p][r]psnr",
                 "-frames:v", "1", "-f", "null", "-"},
                &out);
    const size_t at = out.find("average:");
    if (at == std::string::npos) return 0;
    if (out.compare(at + 8, 3, "inf") == 0) return 99;
    return std::atof(out.c_str() + at + 8);
}

TEST(VcaFrameSaver, GivenA1080pCamera_ThenShotsAre640WideAt2PerSecondAndTheQuotaDropsTheOldest) {
    kvtest::TempDir dir;
    vcatest::VcaCamera camera(dir);
    ::mkdir(dir.file("shots").c_str(), 0700);
    const std::string folder = dir.file("shots/frame_saver/" + std::to_string(kVcaCam.AsInt()));
    {
        cc_vca::ProcessorManager manager(camera.bus, camera.Access());
        ASSERT_TRUE(manager.AddProcessor(
            kVcaCam, "frame_saver",
            Settings(R"({"file_prefix": "door", "core": {"fps_limit": 2, "downscale_width_limit": 640}})",
                     R"({"output_directory": ")" + dir.file("shots") + R"("})")));
        manager.InitAll();
        camera.StartWriting();
        camera.Connected(true);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::FilesIn(folder, ".jpg").size() >= 2; }, seconds(20)));
        const size_t before = kvtest::FilesIn(folder, ".jpg").size();
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::FilesIn(folder, ".jpg").size() >= before + 6; }, seconds(20),
                                      std::chrono::milliseconds(50)));
        const double rate = 6 / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(rate, 1.0);
        EXPECT_LE(rate, 3.0);
        manager.StopAndDeinitAll();
    }
    const std::vector<std::string> shots = kvtest::FilesIn(folder, ".jpg");
    ASSERT_FALSE(shots.empty());
    // door_id<stream>_<n>_<frame time>.jpg, read and written 0640.
    const std::string first = folder + "/" + shots[0];
    EXPECT_EQ(0u, shots[0].find("door_id" + std::to_string(kVcaCam.AsInt()) + "_")) << shots[0];
    struct stat st;
    ASSERT_EQ(0, ::stat(first.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    std::string probe;
    kvtest::Run({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", first}, &probe);
    EXPECT_EQ("640,360", probe.substr(0, probe.find_first_of("\r\n"))) << probe;
    EXPECT_GE(PsnrAgainstScaled(first, dir.file("high.yuv"), 640, 360), 30.0);

    // A quota of one byte keeps only the newest shot; an older file of the
    // folder goes first.
    {
        std::ofstream(folder + "/old.jpg") << "x";
        cc_vca::ProcessorManager manager(camera.bus, camera.Access());
        ASSERT_TRUE(manager.AddProcessor(
            kVcaCam, "frame_saver",
            Settings(R"({"file_prefix": "q", "core": {"fps_limit": 5}})",
                     R"({"quota_bytes": 1, "output_directory": ")" + dir.file("shots") + R"("})")));
        manager.InitAll();
        camera.Connected(true);
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                const auto s = kvtest::FilesIn(folder, ".jpg");
                return s.size() == 1 && s[0].find("q_id") == 0 && s[0].find("_3_") != std::string::npos;
            },
            seconds(20), std::chrono::milliseconds(20)));
        manager.StopAndDeinitAll();
    }
    const std::vector<std::string> left = kvtest::FilesIn(folder, ".jpg");
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(0u, left[0].find("q_id"));
}

// A lite processor registered as "tampering": what the worker calls it with.
struct LiteLog {
    std::mutex m;
    std::vector<std::string> events;
    int frames = 0;
    bool ready = true;
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(e);
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m);
        return events;
    }
    int Frames() {
        std::lock_guard<std::mutex> lock(m);
        return frames;
    }
    bool Has(const std::string& e) { return Count(e) > 0; }
    long Count(const std::string& e) {
        auto v = Events();
        return std::count(v.begin(), v.end(), e);
    }
};
LiteLog& Lite() {
    static LiteLog log;
    return log;
}

class TestLite : public cc_vca::ProcessorLiteBase {
public:
    explicit TestLite(int n) : n_(n) { Lite().Add("new " + std::to_string(n)); }
    const char* ClassName() override { return "test_lite"; }
    int SupportedColorspaces() override { return -1; }
    int DefaultColorspace() override { return 2; }
    bool IsReadyToRun() override { return Lite().ready; }
    bool Start(int w, int h, int csp) override {
        started_ = true;
        Lite().Add("start " + std::to_string(n_) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
                   std::to_string(csp));
        return true;
    }
    void Stop() override { Lite().Add("stop " + std::to_string(n_)); }
    void OnNewFrame(void*, int64_t) override {
        if (!started_) Lite().Add("frame before start " + std::to_string(n_));
        std::lock_guard<std::mutex> lock(Lite().m);
        ++Lite().frames;
    }
    bool SetSinks(std::vector<cc_vca::Sink>& sinks) override {
        for (const cc_vca::Sink& s : sinks) Lite().Add("sink " + s.name);
        return true;
    }

private:
    int n_;
    bool started_ = false;
};

boost::shared_ptr<cc_vca::ProcessorLiteBase> MakeTestLite(const utils::StreamId&, const cc_vca::ModuleSettings& s) {
    if (s.stream_config["refuse"].asBool()) throw std::runtime_error("refused");
    return boost::shared_ptr<cc_vca::ProcessorLiteBase>(new TestLite(s.stream_config["n"].asInt()));
}

class NullOut : public OutFrameStream {
public:
    int32_t Put(const cc_stream::Frame&) override { return Ok; }
};

TEST(VcaLite, GivenARegisteredLiteProcessor_ThenItStartsBeforeFramesAndIsSwappedOnReconnectAndReset) {
    kvtest::TempDir dir;
    vcatest::VcaCamera camera(dir);
    cc_vca::ProcessorFactory::RegisterLiteFactory("tampering", &MakeTestLite);
    auto acquire = [](const utils::StreamId& id, int) -> std::shared_ptr<OutFrameStream> {
        return id.IsValid() ? std::make_shared<NullOut>() : nullptr;
    };
    {
        cc_vca::ProcessorManager manager(camera.bus, camera.Access(acquire));
        ASSERT_TRUE(manager.AddProcessor(
            kVcaCam, "tampering",
            Settings(R"({"n": 1, "core": {"fps_limit": 10, "use_stream": "auto", "min_input_frame_width": 320,
                         "min_input_frame_height": 240, "outputs": {"a": 7, "bad": 70000}}})")));
        camera.StartWriting();  // "auto" goes by the sizes the streams have seen
        ASSERT_TRUE(kvtest::WaitUntil([&] { return camera.low->GetLastSavedVideoParams().width == 352; }, seconds(10)));
        manager.InitAll();
        camera.Connected(true, STREAM_QUALITY_LOW);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Lite().Frames() >= 3; }, seconds(20)));
        // "auto" with a 320 x 240 minimum reads the low stream.
        EXPECT_TRUE(Lite().Has("start 1 352x288 2"));
        EXPECT_TRUE(Lite().Has("sink a"));
        EXPECT_FALSE(Lite().Has("sink bad"));

        // A reconnect: the old one stops before the new one starts.
        camera.Connected(false, STREAM_QUALITY_LOW);
        camera.Connected(true, STREAM_QUALITY_LOW, true);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Lite().Count("start 1 352x288 2") == 2; }, seconds(10)))
            << ::testing::PrintToString(Lite().Events());
        EXPECT_EQ(1, Lite().Count("stop 1"));
        // A settings reset that makes no processor changes nothing; one that
        // does swaps it in.
        EXPECT_FALSE(manager.ResetStreamProcessorSettings("tampering", kVcaCam, ParseJ(R"({"refuse": true})")));
        EXPECT_EQ(1, manager.GetStreamProcessorSettings("tampering", kVcaCam)["n"].asInt());
        EXPECT_TRUE(manager.ResetStreamProcessorSettings(
            "tampering", kVcaCam, ParseJ(R"({"n": 2, "core": {"use_stream": "auto"}})")));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Lite().Has("start 2 352x288 2"); }, seconds(10)))
            << ::testing::PrintToString(Lite().Events());
        EXPECT_EQ(2, manager.GetStreamProcessorSettings("tampering", kVcaCam)["n"].asInt());
        EXPECT_EQ(2, manager.GetProcessor(kVcaCam, "tampering")->GetSettings().stream_config["n"].asInt());
        manager.StopAndDeinitAll();
    }
    const std::vector<std::string> ev = Lite().Events();
    for (const std::string& e : ev) EXPECT_EQ(std::string::npos, e.find("frame before start")) << e;
    // Each processor: new, start, stop, in that order; the old stops before
    // the next one starts.
    auto at = [&](const std::string& e) { return std::find(ev.begin(), ev.end(), e) - ev.begin(); };
    EXPECT_LT(at("stop 1"), at("start 2 352x288 2"));
    EXPECT_LT(at("start 2 352x288 2"), at("stop 2"));

    // A processor that is not ready to run gets no pictures.
    Lite().ready = false;
    {
        const int frames = Lite().Frames();
        cc_vca::ProcessorManager manager(camera.bus, camera.Access());
        ASSERT_TRUE(manager.AddProcessor(kVcaCam, "tampering", Settings(R"({"n": 3})")));
        manager.InitAll();
        camera.Connected(true);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Lite().Has("new 3"); }, seconds(10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a window in which frames would come
        EXPECT_EQ(frames, Lite().Frames());
        manager.StopAndDeinitAll();
    }
    Lite().ready = true;
    cc_vca::ProcessorFactory::RegisterLiteFactory("tampering", nullptr);
}

// "count_fps": each period of frame time closes with one "Current FPS: "
// line giving the pictures of the period per second of it.
TEST(VcaLite, GivenCountFps_ThenTheRateIsLoggedOncePerPeriod) {
    kvtest::TempDir dir;
    vcatest::VcaCamera camera(dir);
    kvtest::LogCapture log;
    cc_vca::ProcessorFactory::RegisterLiteFactory("tampering", &MakeTestLite);
    {
        cc_vca::ProcessorManager manager(camera.bus, camera.Access());
        ASSERT_TRUE(manager.AddProcessor(
            kVcaCam, "tampering", Settings(R"({"n": 5, "core": {"count_fps": true, "fps_report_period_ms": 1000}})")));
        manager.InitAll();
        camera.StartWriting();
        camera.Connected(true);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Count("Current FPS: ") >= 3; }, seconds(30)))
            << ::testing::PrintToString(log.Lines());
        manager.StopAndDeinitAll();
    }
    camera.StopWriting();
    cc_vca::ProcessorFactory::RegisterLiteFactory("tampering", nullptr);
    // The camera writes 25 pictures a second of frame time; a loaded
    // machine may drop some, never add any.
    for (const std::string& l : log.Lines()) {
        const size_t at = l.find("Current FPS: ");
        if (at == std::string::npos) continue;
        const double fps = std::atof(l.c_str() + at + 13);
        EXPECT_GT(fps, 0.5) << l;
        EXPECT_LE(fps, 26.0) << l;
    }
}

// A processor holds none of the camera's pictures while it waits for its
// next turn: a camera has a few pooled pictures only, and slow processors
// each keeping another one would leave it without buffers.
TEST(VcaRunner, GivenManySlowRunnersOnOneCamera_ThenTheCameraKeepsItsPictures) {
    kvtest::TempDir dir;
    vcatest::VcaCamera camera(dir);
    kvtest::LogCapture log({"stream"});
    camera.StartWriting();
    struct Counting : cc_vca::FrameRunner::Client {
        std::atomic<int> frames{0};
        int SupportedColorspaces() override { return RAW_CSP_I420; }
        int DefaultColorspace() override { return RAW_CSP_I420; }
        bool UpdateParams(int, int, int) override { return true; }
        void Frame(void*, int64_t) override { ++frames; }
        std::string Tag() override { return "slow runner"; }
    };
    const cc_vca::CoreSettings settings = cc_vca::ReadCoreSettings(ParseJ(R"({"fps_limit": 1})"), "slow runner");
    const cc_vca::CoreAccess access = camera.Access();
    std::shared_ptr<cc_stream::MediaReaderRaw> pace = access.rawReader(camera.low->GetStreamKey());
    ASSERT_TRUE(pace);
    cc_stream::VideoRawStream::Position at;
    std::vector<std::unique_ptr<Counting>> clients;
    std::vector<std::unique_ptr<cc_vca::FrameRunner>> runners;
    const int kRunners = 20;  // more than a camera's pooled pictures
    for (int i = 0; i < kRunners; ++i) {
        // Two pictures apart, so that each runner takes another picture.
        for (int k = 0; k < 2; ++k)
            ASSERT_TRUE(kvtest::WaitUntil(
                [&] {
                    cc_stream::MoveResult r = pace->TryNext(at);
                    if (r == cc_stream::InvalidPosition) r = pace->Update(at, utils::BufferOffsetMs(0));
                    at.DropPicture();
                    return r == cc_stream::Moved || r == cc_stream::NewSession;
                },
                seconds(10)))
                << "the camera gave no picture with " << i << " runners reading";
        clients.emplace_back(new Counting);
        runners.emplace_back(new cc_vca::FrameRunner(access, settings, *clients.back()));
        runners.back()->EnableToRun(true);
        runners.back()->Start(camera.low.get());
    }
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](const std::unique_ptr<Counting>& c) {
                return c->frames.load() >= 3;
            });
        },
        seconds(60)));
    for (auto& r : runners) r->Stop();
    camera.StopWriting();
    EXPECT_EQ(0u, log.Count("frame pool is out of frames")) << ::testing::PrintToString(log.Lines());
}

// Stopping a processor that waits for its next turn (1 picture a second)
// ends the wait at once rather than after it.
TEST(VcaRunner, GivenARunnerWaitingForItsNextTurn_ThenStopReturnsAtOnce) {
    kvtest::TempDir dir;
    vcatest::VcaCamera camera(dir);
    camera.StartWriting();
    struct Signalling : cc_vca::FrameRunner::Client {
        std::mutex m;
        std::condition_variable cv;
        int frames = 0;
        int SupportedColorspaces() override { return RAW_CSP_I420; }
        int DefaultColorspace() override { return RAW_CSP_I420; }
        bool UpdateParams(int, int, int) override { return true; }
        void Frame(void*, int64_t) override {
            {
                std::lock_guard<std::mutex> lock(m);
                ++frames;
            }
            cv.notify_all();
        }
        std::string Tag() override { return "paced runner"; }
    } client;
    const cc_vca::CoreSettings settings = cc_vca::ReadCoreSettings(ParseJ(R"({"fps_limit": 1})"), "paced runner");
    for (int round = 0; round < 3; ++round) {
        cc_vca::FrameRunner runner(camera.Access(), settings, client);
        runner.EnableToRun(true);
        int seen = 0;
        {
            std::lock_guard<std::mutex> lock(client.m);
            seen = client.frames;
        }
        runner.Start(camera.low.get());
        {
            // Just after a picture the runner waits about a second for the next.
            std::unique_lock<std::mutex> lock(client.m);
            ASSERT_TRUE(client.cv.wait_for(lock, kvtest::Scaled(seconds(10)), [&] { return client.frames > seen + 1; }))
                << "round " << round;
        }
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(runner.Stop());
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(took, 500) << "ms to stop, round " << round;
    }
    camera.StopWriting();
}

// Runners told to end together (RequestStop on each, then Stop on each):
// each Stop still waits for its thread, which may be in the middle of a
// picture, and a Start after RequestStop alone waits for the old thread
// before the new run, so that one loop at a time hands pictures over.
TEST(VcaRunner, GivenRunnersAskedToEndTogether_ThenEachStopWaitsForItsThreadAndARestartRunsOneLoop) {
    kvtest::TempDir dir;
    vcatest::VcaCamera camera(dir);
    camera.StartWriting();
    struct Slow : cc_vca::FrameRunner::Client {
        std::atomic<int> frames{0};
        std::atomic<int> inFrame{0};
        std::atomic<int> overlaps{0};
        int SupportedColorspaces() override { return RAW_CSP_I420; }
        int DefaultColorspace() override { return RAW_CSP_I420; }
        bool UpdateParams(int, int, int) override { return true; }
        void Frame(void*, int64_t) override {
            if (inFrame.fetch_add(1) != 0) ++overlaps;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++frames;
            --inFrame;
        }
        std::string Tag() override { return "slow runner"; }
    };
    const cc_vca::CoreSettings settings = cc_vca::ReadCoreSettings(ParseJ(R"({"fps_limit": 25})"), "slow runner");
    std::vector<std::unique_ptr<Slow>> clients;
    std::vector<std::unique_ptr<cc_vca::FrameRunner>> runners;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back(new Slow);
        runners.emplace_back(new cc_vca::FrameRunner(camera.Access(), settings, *clients.back()));
        runners.back()->EnableToRun(true);
        runners.back()->Start(camera.low.get());
    }
    auto allPast = [&](int n) {
        return kvtest::WaitUntil(
            [&] {
                return std::all_of(clients.begin(), clients.end(),
                                   [n](const std::unique_ptr<Slow>& c) { return c->frames.load() >= n; });
            },
            seconds(20));
    };
    ASSERT_TRUE(allPast(2));
    for (auto& r : runners) r->RequestStop();
    for (size_t i = 0; i < runners.size(); ++i) {
        EXPECT_TRUE(runners[i]->Stop()) << "runner " << i;
        EXPECT_EQ(0, clients[i]->inFrame.load()) << "runner " << i << " still in a picture after Stop";
        EXPECT_FALSE(runners[i]->IsRunning());
    }

    // Asked to end, then started again at once.
    Slow& c = *clients[0];
    cc_vca::FrameRunner& runner = *runners[0];
    runner.Start(camera.low.get());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.inFrame.load() == 1; }, seconds(20)));
    runner.RequestStop();
    runner.Start(camera.low.get());
    const int before = c.frames.load();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.frames.load() >= before + 8; }, seconds(20)));
    EXPECT_TRUE(runner.Stop());
    EXPECT_EQ(0, c.inFrame.load());
    EXPECT_EQ(0, c.overlaps.load()) << "two loops handed pictures over at once";
    camera.StopWriting();
}

// A camera comes online while the analytics context's queue is full (its
// thread busy, a start's answers waiting for room): the processor, told
// before that the camera was offline, still starts on the camera's "on".
// Dropped by the full queue, that one notification would leave it idle for
// good.
TEST(VcaManager, GivenTheAnalyticsQueueFull_WhenTheCameraComesOnline_ThenItsProcessorStillStarts) {
    kvtest::TempDir dir;
    vcatest::VcaCamera camera(dir);
    cc_vca::ProcessorManager manager(camera.bus, camera.Access());
    ASSERT_TRUE(manager.AddProcessor(kVcaCam, "dummy", Settings(R"({"core": {"fps_limit": 1}})")));
    manager.InitAll();
    auto* processor = dynamic_cast<cc_vca::ProcessorImplBase*>(manager.GetProcessor(kVcaCam, "dummy").get());
    ASSERT_TRUE(processor && processor->GetVideoStream());
    const StreamQuality q = processor->GetVideoStream()->GetStreamQuality();

    // The analytics thread is held in a handler of its own context.
    struct Hold {
        std::mutex m;
        std::condition_variable cv;
        bool entered = false;
        bool released = false;
        void Release() {
            std::lock_guard<std::mutex> l(m);
            released = true;
            cv.notify_all();
        }
    };
    auto hold = std::make_shared<Hold>();
    std::atomic<int> refused{0};
    using utils::mbus::HandlerResult;
    using utils::mbus::SbsParams;
    std::vector<utils::mbus::SbsId> ids;
    ids.push_back(camera.bus->Subscribe(
        SbsParams("vcatest.hold", cc_vca::kAnalyticsCtx,
                  [hold](const boost::shared_ptr<utils::mbus::Msg>&) -> HandlerResult {
                      std::unique_lock<std::mutex> l(hold->m);
                      hold->entered = true;
                      hold->cv.notify_all();
                      hold->cv.wait(l, [&] { return hold->released; });
                      return utils::mbus::kKeepSubscription;
                  },
                  0),
        true));
    ids.push_back(camera.bus->Subscribe(
        SbsParams("vcatest.filler", cc_vca::kAnalyticsCtx,
                  [](const boost::shared_ptr<utils::mbus::Msg>&) { return utils::mbus::kKeepSubscription; }, 0),
        true));
    struct ReleaseAtEnd {
        std::shared_ptr<Hold> hold;
        ~ReleaseAtEnd() { hold->Release(); }
    } releaseAtEnd{hold};
    auto post = [&](const std::string& type) {
        utils::mbus::MsgParams p;
        p.SetOnRefused([&refused](const boost::shared_ptr<utils::mbus::Msg>&) { ++refused; });
        camera.bus->Post(type, p);
    };

    // The current state the processor takes first: offline.
    Json::Value offline;
    offline["connected"] = false;
    camera.bus->Post(cc_msg::MakeCcisConnInfoStatMsgType(kVcaCam, q), offline, utils::mbus::MsgParams());
    post("vcatest.hold");
    {
        std::unique_lock<std::mutex> l(hold->m);
        ASSERT_TRUE(hold->cv.wait_for(l, kvtest::Scaled(seconds(10)), [&] { return hold->entered; }));
    }
    // The context's queue of 200 fills: one more is refused.
    for (int i = 0; i <= 200; ++i) post("vcatest.filler");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return refused.load() > 0; }, seconds(10)));
    // The camera's "on"; a filler posted after it is refused once the
    // dispatcher has handed the "on" to every context.
    camera.Connected(true, q, true);
    const int before = refused.load();
    post("vcatest.filler");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return refused.load() > before; }, seconds(10)));
    EXPECT_FALSE(processor->isRunning());

    hold->Release();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return processor->isRunning(); }, seconds(20)))
        << "the camera's \"on\" was lost to the full queue";
    manager.StopAndDeinitAll();
}

// The server starts its analytics all at once: a thousand processors on ten
// cameras, each asking the information service for its camera's state and
// starting its frame thread on the answer. Every one runs: an answer lost
// on a full queue would leave its processor idle for good. A request goes
// straight to the service while the cameras' "on" goes through the bus's
// dispatcher, so on a busy machine the service may answer "offline" first;
// those processors start on its notification, which the context's full
// queue must not drop.
TEST(VcaManager, GivenAThousandProcessorsOnTenCameras_WhenAllStartAtOnce_ThenEveryOneRuns) {
    kvtest::TempDir dir;
    vcatest::VcaCamera camera(dir);
    cc_msg::CcInfoService info(camera.bus);
    std::vector<std::shared_ptr<cc_stream::MediaStreamRaw>> cameras;
    for (int i = 0; i < 10; ++i) {
        cameras.push_back(camera.MakeStream(STREAM_QUALITY_HIGH, utils::StreamId((10 + i) << 16)));
        cameras.back()->SetVideoStreamParams(352, 288, RAW_CSP_I420);
        cameras.back()->WriteVideoFrame(camera.lowPicture.data(), camera.lowPicture.size(), 1000);  // online
    }
    std::vector<std::unique_ptr<cc_vca::ProcessorManager>> managers;
    for (int m = 0; m < 100; ++m) {
        managers.emplace_back(new cc_vca::ProcessorManager(camera.bus, camera.Access()));
        for (const auto& c : cameras)
            ASSERT_TRUE(managers.back()->AddProcessor(c->GetStreamKey().stream, "dummy",
                                                      Settings(R"({"core": {"fps_limit": 1}})")));
    }
    std::vector<cc_vca::ProcessorImplBase*> all;
    for (const auto& m : managers)
        for (const auto& p : m->GetAllProcessors())
            if (auto* legacy = dynamic_cast<cc_vca::ProcessorImplBase*>(p.get())) all.push_back(legacy);
    ASSERT_EQ(1000u, all.size());
    for (const auto& m : managers) m->InitAll();
    size_t running = 0;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        running = size_t(std::count_if(all.begin(), all.end(), [](auto* p) { return p->isRunning(); }));
        return running == all.size();
    }, seconds(60)));
    EXPECT_EQ(all.size(), running);
    for (const auto& m : managers) m->StopAndDeinitAll();
}

}  // namespace
