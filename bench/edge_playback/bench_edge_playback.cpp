// Edge archive playback: 1, 8 and 32 concurrent playbacks of a recording on
// the simulated Hikvision recorder (ISAPI search, RTSP replay peer) at 1x and
// 8x. For each: mean first-frame latency from Play() and CPU per frame of this
// process, against the same count of ffmpeg processes reading the same
// recording (`ffmpeg -rtsp_transport tcp -i <url> -c copy -f null -`): its
// first-frame latency is the wall time of a run that stops after one frame,
// its CPU the children's CPU for the same frames per session. ffmpeg cannot
// ask for a Scale: its sessions run at the recorder's own pace.
// Targets: latency ratio <= 0.5, CPU per frame ratio <= 1.0.
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <json/json.h>

#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>
#include <utils/time.h>
#include <video_archive/rec_store_settings.h>
#include <video_archive/video_arch2.h>

#include "bench_util.h"

namespace {

using namespace std::chrono_literals;

const int kFramesPerSession = 100;

std::string Compact(int64_t secs) { return utils::TimeToStr8601Utc(static_cast<time_t>(secs), false); }

class Watch : public video_arch2::AbstractArchivePlayCallback {
public:
    explicit Watch(bench::Clock::time_point start) : start_(start) {}
    bool OnFrame(const video_arch2::ArchiveFrame& f) override {
        if (f.id != video_arch2::kVideoFrameId) return true;
        if (frames.fetch_add(1) == 0) firstSecs = bench::SecondsSince(start_);
        return true;
    }
    bool OnRecordInfo(const video_arch2::ArchiveRecordInfo&) override { return true; }
    void OnStop(const video_arch2::Error& e) override { stop = e.Code(); }

    std::atomic<int> frames{0};
    std::atomic<int> stop{-1};
    double firstSecs = 0;

private:
    bench::Clock::time_point start_;
};

class Finder : public video_arch2::AbstractRecordsFindCallback {
public:
    bool OnResult(const std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>>& r) override {
        count = r.size();
        return true;
    }
    void OnStop(const video_arch2::Error&) override { done = true; }
    std::atomic<size_t> count{0};
    std::atomic<bool> done{false};
};

struct Figures {
    double firstFrameSecs = 0;  // mean over the sessions
    double cpuPerFrameUs = 0;
    int frames = 0;
};

Figures Ours(video_arch2::AbstractRecStore& store, int sessions, unsigned speed, int64_t atMs) {
    const double cpu0 = bench::SelfCpu();
    const auto start = bench::Clock::now();
    std::vector<std::unique_ptr<Watch>> watches;
    std::vector<boost::shared_ptr<video_arch2::AbstractPlayAsyncTask>> tasks;
    for (int i = 0; i < sessions; ++i) {
        watches.emplace_back(new Watch(start));
        tasks.push_back(store.GetReader()->Play(65536, 0, atMs, speed, watches.back().get()));
    }
    kvtest::WaitUntil(
        [&] {
            for (auto& w : watches)
                if (w->frames < kFramesPerSession && w->stop < 0) return false;
            return true;
        },
        120s, 20ms);
    const double cpu = bench::SelfCpu() - cpu0;
    for (auto& t : tasks) t->Stop();
    Figures f;
    for (auto& w : watches) {
        f.frames += w->frames;
        f.firstFrameSecs += w->firstSecs / sessions;
        if (w->stop > 0 && w->frames < kFramesPerSession) std::printf("  (a session stopped with %d)\n", int(w->stop));
    }
    f.cpuPerFrameUs = f.frames ? cpu * 1e6 / f.frames : 0;
    return f;
}

double ChildrenCpu() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return bench::Cpu(r);
}

// Wall seconds until every one of sessions ffmpeg runs of extra has ended.
double RunFfmpeg(int sessions, const std::string& url, const std::string& frames) {
    const auto start = bench::Clock::now();
    std::vector<pid_t> pids;
    for (int i = 0; i < sessions; ++i)
        pids.push_back(bench::Spawn("exec ffmpeg -nostdin -loglevel error -rtsp_transport tcp -i '" + url +
                                    "' -c copy -frames:v " + frames + " -f null - >/dev/null 2>&1"));
    double sum = 0;
    for (pid_t p : pids) {
        int status = 0;
        waitpid(p, &status, 0);
        sum += bench::SecondsSince(start);
    }
    return sum / sessions;
}

Figures Peer(int sessions, const std::string& url) {
    Figures f;
    f.firstFrameSecs = RunFfmpeg(sessions, url, "1");
    const double cpu0 = ChildrenCpu();
    RunFfmpeg(sessions, url, std::to_string(kFramesPerSession));
    f.frames = sessions * kFramesPerSession;
    f.cpuPerFrameUs = (ChildrenCpu() - cpu0) * 1e6 / f.frames;
    return f;
}

}  // namespace

int main() {
    bench::RaiseFileLimit();
    kvtest::TempDir cacheDir, clipDir;
    ::setenv("KORAVEL_CUSTOM_CACHE_DIR", cacheDir.path().c_str(), 1);
    ::setenv("KORAVEL_PLAYBACK_LIMIT", "64", 1);
    if (!kvtest::MakeReplayClip(clipDir.file("clip.mp4"), 40)) {
        std::printf("edge_playback: no replay clip (ffmpeg missing?)\n");
        return 1;
    }
    const int64_t now = utils::GetLocalTimeInMs() / 1000;
    const int64_t clipStart = now - 600;
    kvtest::RtspServerOptions o;
    o.replayClip = clipDir.file("clip.mp4");
    o.replayClipStart = Compact(clipStart);
    kvtest::RtspServer rtsp(o);
    Json::Value d;
    d["users"]["admin"] = "bench-pw";
    d["cameraOffset"] = 0;
    d["timeZone"] = "";
    d["rtspPort"] = rtsp.port();
    Json::Value clip(Json::arrayValue);
    clip.append(Json::Int64(clipStart));
    clip.append(Json::Int64(clipStart + 38));
    d["recordings"]["101"].append(clip);
    kvtest::HttpDevice device(kvtest::HttpDevice::kHikvision, Json::FastWriter().write(d));

    RecStoreSettings s("isapi://admin:bench-pw@127.0.0.1:" + std::to_string(device.port()) + "/?stream_map=65536=1", "",
                       "", 0, 0, 0, 0, 0, 0, 0, 0, false, 60, 0, nullptr);
    s.archiveId = utils::EntityId(3);
    int err = -1;
    auto store = video_arch2::CreateRecStoreInstance("isapi", s, &err);
    if (!store) return 1;
    const bool ready = kvtest::WaitUntil(
        [&] {
            auto f = boost::make_shared<Finder>();
            auto t = store->GetReader()->FindRecordsByTime(65536, 0, (now - 3600) * 1000, (now + 10) * 1000, 0, f,
                                                           5000);
            kvtest::WaitUntil([&] { return f->done.load(); }, 10s, 20ms);
            t->Stop();
            return f->count == 1;
        },
        60s, 300ms);
    if (!ready) {
        std::printf("edge_playback: the recorder's records never reached the cache\n");
        return 1;
    }
    const std::string peerUrl =
        "rtsp://admin:bench-pw@127.0.0.1:" + std::to_string(rtsp.port()) + "/Streaming/tracks/101/?starttime=" +
        Compact(clipStart + 5) + "&endtime=" + Compact(clipStart + 38);

    std::printf("edge_playback: %d frames per session, first frame and CPU per frame; ratio = ours / ffmpeg\n",
                kFramesPerSession);
    std::printf("%9s %6s %12s %12s %7s %12s %12s %7s\n", "sessions", "speed", "first ours", "first ffm", "ratio",
                "cpu/fr ours", "cpu/fr ffm", "ratio");
    for (int sessions : {1, 8, 32}) {
        const Figures peer = Peer(sessions, peerUrl);
        for (unsigned speed : {1u, 8u}) {
            const Figures ours = Ours(*store, sessions, speed, (clipStart + 5) * 1000);
            std::printf("%9d %5ux %10.1fms %10.1fms %7.2f %10.1fus %10.1fus %7.2f\n", sessions, speed,
                        ours.firstFrameSecs * 1e3, peer.firstFrameSecs * 1e3,
                        ours.firstFrameSecs / peer.firstFrameSecs, ours.cpuPerFrameUs, peer.cpuPerFrameUs,
                        peer.cpuPerFrameUs > 0 ? ours.cpuPerFrameUs / peer.cpuPerFrameUs : 0.0);
            std::fflush(stdout);
        }
    }
    std::printf("targets: first-frame ratio <= 0.5, CPU per frame ratio <= 1.0\n");
    store.reset();
    return 0;
}
