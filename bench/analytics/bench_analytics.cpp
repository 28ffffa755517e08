// The analytics processors' JPEG shots: a 1080p25 H.264 camera whose pictures the shared decoder
// decodes anyway (a reader takes every one), once alone and once with
// "frame_saver" keeping 640-wide shots 5 times a second; the extra CPU per
// shot against ffmpeg with one thread writing the same shots from the same
// clip (fps=5, scale=640:-1, -q:v 5) less its bare decode to -f null. The
// four runs are taken 5 times in turn; each round's extra CPU is the
// difference of its two runs of a side, taken one after the other, and
// each side counts with the median of its rounds (the extra CPU is the
// small difference of two large figures: runs far apart in time, or the
// least of each run taken on its own, let the machine's swings of load
// into it). The same from the least of each run, and the frame_saver
// thread's own CPU per shot, are printed beside. Target: ratio <= 1.0.
// Scaling: 100 and then 1,000 "dummy" processors at 1 picture a second on
// 10 small cameras (320 x 180, so that their decoding, the same in both,
// leaves the processors' share visible) (a manager holds one processor of a name per camera, so 10 and
// then 100 managers share the cameras): CPU per processor over a paced run,
// taken from the threads the processors added (their frame threads and their
// bus context), so that the decoders' swings do not drown the small cost of
// 100 processors; the median of those threads (a typical processor, which a
// few threads the machine's load stalls do not move), the whole process's
// CPU with processors less without and the decoders' and readers' own
// threads with and without are printed beside it, so that work moved onto
// those threads would still show. The cameras' connection state comes from
// the information service, as in the core.
// InitAll time per processor is the calling thread's CPU time (its wall time
// beside, and the process's CPU and the wall time until every processor has
// its camera's state and runs), StopAndDeinitAll's is wall time: both rows'
// processors are made on the same cameras and start and stop in turn, a
// pass of each, at least 20 passes and on until each row's InitAll has used
// 0.1 CPU s in all, and each figure is the median of its passes (a row's
// InitAll takes a few milliseconds at most, so one stall would move a figure
// taken once). Target: 1,000 against 100 <= 1.2 for each.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <json/reader.h>

#include <cc_jsoncmd/cc_info_service.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_encoded.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/stream_allocator.h>
#include <cc_streams/stream_worker_pools.h>
#include <cc_vca/core_access.h>
#include <cc_vca/processor_impl_base.h>
#include <cc_vca/processor_manager.h>
#include <mediacodec/media_codec.h>
#include <orvlog/appender.h>
#include <orvlog/logcore.h>
#include <orvlog/logrecord.h>
#include <utils/mbus/msgbus.h>

#include "bench_util.h"
#include "encoded_camera.h"
#include "h264_frames.h"

namespace {

const int kClipSeconds = 20;

Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

size_t CountFiles(const std::string& folder) {
    return size_t(std::atol(bench::Shell("ls " + folder + " 2>/dev/null | grep -c jpg").c_str()));
}

// CPU seconds of this process while `frames` (the first `count` of them,
// all by default) are written to every camera at 25 a second, the writer's
// own CPU left out.
double PacedRunAll(const std::vector<bench::H264Frame>& frames,
                   const std::vector<std::shared_ptr<cc_stream::MediaStreamEncoded>>& cameras, int64_t* frameTime,
                   size_t count = size_t(-1)) {
    const double before = bench::SelfCpu();
    const double writerBefore = bench::ThreadCpuSeconds();
    const auto start = bench::Clock::now();
    for (size_t i = 0; i < std::min(count, frames.size()); ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * i));
        for (auto& c : cameras)
            c->WriteVideoFrame(frames[i].bytes.data(), uint32_t(frames[i].bytes.size()), frames[i].key, *frameTime);
        *frameTime += 40;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double writer = bench::ThreadCpuSeconds() - writerBefore;
    return bench::SelfCpu() - before - writer;
}

const int kShotRounds = 5;

void JpegShots() {
    const std::string work = "/tmp/kv_bench_analytics_" + std::to_string(::getpid());
    bench::RunOrExit("mkdir -p " + work + "/peer " + work + "/shots");
    const std::string clip = work + "/cam.h264";
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=" +
                     std::to_string(kClipSeconds) + " -c:v libx264 -preset veryfast -g 25 -bf 0 -x264-params aud=1 -f h264 " + clip);
    const std::vector<bench::H264Frame> frames = bench::SplitH264AccessUnits(bench::Shell("cat " + clip));

    // The server: one encoded camera, the shared decoder, a reader taking
    // every decoded picture.
    const utils::StreamId id(65536);
    const cc_stream::StreamKey key(id, STREAM_QUALITY_HIGH);
    bench::EncodedCamera cam(key);
    // As in the core, the information service tells each processor the
    // camera's connection state (the camera goes online with its first frame).
    cc_msg::CcInfoService info(cam.bus);
    auto& bus = cam.bus;
    auto& streams = cam.streams;
    auto& readers = cam.readers;
    auto& camera = cam.camera;
    std::shared_ptr<cc_stream::MediaReaderRaw> anyway = readers.GetVideoRawReader(key, false);
    std::atomic<long> decoded{0};
    std::thread taker([&] {
        cc_stream::VideoRawStream::Position pos;
        while (!anyway->IsCancelled()) {
            cc_stream::MoveResult r = anyway->Next(pos);
            if (r == cc_stream::InvalidPosition) r = anyway->Update(pos, utils::BufferOffsetMs(0));
            if (r == cc_stream::Moved || r == cc_stream::NewSession) ++decoded;
        }
    });
    cc_vca::CoreAccess core;
    core.stream = [&](const utils::StreamId& s, StreamQuality q) { return streams.GetVideoStream(s, q); };
    core.nearest = [&](const utils::StreamId& s, const cc_stream::Size& size) {
        return streams.GetVideoStreamNearestResolution(s, size);
    };
    core.rawReader = [&](const cc_stream::StreamKey& k) { return readers.GetVideoRawReader(k, false); };
    cc_vca::ProcessorManager manager(bus, core);
    cc_vca::ModuleSettings settings;
    settings.stream_config = ParseJson(R"({"core": {"fps_limit": 5, "downscale_width_limit": 640}})");
    settings.global_config = ParseJson(R"({"output_directory": ")" + work + R"(/shots"})");
    if (!manager.AddProcessor(id, "frame_saver", settings)) {
        std::fprintf(stderr, "bench_analytics: no frame_saver\n");
        std::exit(1);
    }
    const std::string shotsFolder = work + "/shots/frame_saver/" + std::to_string(id.AsInt());

    double alone = 0, withShots = 0, peerDecode = 0, peerShots = 0, ownThreads = 0;
    size_t ourFiles = 0, peerFiles = 0;
    std::vector<double> oursPerShot, peerPerShot;  // extra CPU s per shot, by round
    int64_t frameTime = 1000;
    for (int round = 0; round < kShotRounds; ++round) {
        // The peer, same run.
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        double before = bench::Cpu(u);
        bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -i " + clip + " -f null -");
        getrusage(RUSAGE_CHILDREN, &u);
        const double pd = bench::Cpu(u) - before;
        bench::Shell("rm -f " + work + "/peer/*.jpg");
        before = bench::Cpu(u);
        bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -i " + clip +
                         " -vf fps=5,scale=640:-1 -q:v 5 " + work + "/peer/out%04d.jpg");
        getrusage(RUSAGE_CHILDREN, &u);
        const double ps = bench::Cpu(u) - before;
        const size_t pf = CountFiles(work + "/peer");

        const double a = PacedRunAll(frames, {camera}, &frameTime);
        bench::Shell("rm -f " + shotsFolder + "/*.jpg");
        // Threads made from here on are the processor's.
        const std::map<int, double> existing = bench::ThreadCpuTimes();
        manager.InitAll();
        const double w = PacedRunAll(frames, {camera}, &frameTime);
        double own = 0;
        for (const auto& t : bench::ThreadCpuTimes())
            if (!existing.count(t.first)) own += t.second;
        manager.StopAndDeinitAll();
        const size_t of = CountFiles(shotsFolder);
        oursPerShot.push_back(of ? (w - a) / double(of) : 0.0);
        peerPerShot.push_back(pf ? (ps - pd) / double(pf) : 0.0);
        std::printf("  round %d: decode alone %.2f CPU s, with frame_saver %.2f CPU s, %zu shots (its thread %.2f ms "
                    "a shot); ffmpeg to null %.2f CPU s, shots %.2f CPU s, %zu shots; extra CPU per shot %.2f ms, "
                    "ffmpeg %.2f ms\n",
                    round + 1, a, w, of, of ? own * 1e3 / double(of) : 0.0, pd, ps, pf, oursPerShot.back() * 1e3,
                    peerPerShot.back() * 1e3);
        if (round == 0 || a < alone) alone = a;
        if (round == 0 || w < withShots) {
            withShots = w;
            ourFiles = of;
            ownThreads = own;
        }
        if (round == 0 || pd < peerDecode) peerDecode = pd;
        if (round == 0 || ps < peerShots) {
            peerShots = ps;
            peerFiles = pf;
        }
    }
    anyway->Cancel();
    taker.join();
    bench::Shell("rm -rf " + work);

    const double leastOurs = ourFiles ? (withShots - alone) / double(ourFiles) : 0;
    const double leastPeer = peerFiles ? (peerShots - peerDecode) / double(peerFiles) : 0;
    const double ours = bench::Median(oursPerShot);
    const double peer = bench::Median(peerPerShot);
    std::printf("the least of %d rounds: decode alone: %.2f CPU s (%ld pictures taken in all); with frame_saver: "
                "%.2f CPU s, %zu shots (its thread %.2f ms a shot)\n",
                kShotRounds, alone, decoded.load(), withShots, ourFiles,
                ourFiles ? ownThreads * 1e3 / double(ourFiles) : 0.0);
    std::printf("ffmpeg -threads 1 decode to null: %.2f CPU s; fps=5,scale=640:-1,-q:v 5: %.2f CPU s, %zu shots\n",
                peerDecode, peerShots, peerFiles);
    std::printf("  from the least of each run: extra CPU per shot: server %.2f ms, ffmpeg %.2f ms, ratio %.2f\n",
                leastOurs * 1e3, leastPeer * 1e3, leastPeer > 0 ? leastOurs / leastPeer : 0.0);
    std::printf("extra CPU per shot, the median of %d rounds: server %.2f ms, ffmpeg %.2f ms, ratio %.2f (target "
                "<= 1.0)\n",
                kShotRounds, ours * 1e3, peer * 1e3, peer > 0 ? ours / peer : 0.0);
}

// Counts the pictures the dummy processors log.
class PictureCounter : public orvlog::AppenderBase {
public:
    PictureCounter() : orvlog::AppenderBase(false) {}
    std::atomic<long> pictures{0};

protected:
    void DoAppend(const orvlog::LogRecord& record) override {
        const std::string text(record.Text().data(), record.MessageSize());
        if (text.find("OnNewFrame()") != std::string::npos) ++pictures;
    }
};

const int kScalingCameras = 10;
const int kScalingSeconds = 20;
// Pictures of a warm-up run (decoders before the base run, processors
// before the counted one): 5 s.
const size_t kWarmUpFrames = 125;
// Rounds of the two CPU rows taken in turn; each figure is the least of its
// rounds, as the other helpers' load on the machine only ever adds to it.
const int kScalingRounds = 3;
// Start and stop passes of the rows, taken in turn: at least this many, and
// more until each row's InitAll has used kCycleCpuSeconds in all (or
// kMaxCyclePasses are done).
const int kMinCyclePasses = 20;
const int kMaxCyclePasses = 400;
const double kCycleCpuSeconds = 0.1;

// The scaling rows' cameras: small ones, each decoded anyway (as for
// motion) by a reader taking every picture, their connection state told by
// the information service, as in the core.
class ScalingCameras {
public:
    ScalingCameras() : cams_(Key(0)), info_(cams_.bus) {
        cameras.push_back(cams_.camera);
        for (int i = 1; i < kScalingCameras; ++i) cameras.push_back(cams_.Add(Key(i)));
        for (auto& c : cameras) {
            anyway_.push_back(cams_.readers.GetVideoRawReader(c->GetStreamKey(), false));
            std::shared_ptr<cc_stream::MediaReaderRaw> r = anyway_.back();
            takers_.emplace_back([r] {
                cc_stream::VideoRawStream::Position pos;
                while (!r->IsCancelled()) {
                    cc_stream::MoveResult m = r->Next(pos);
                    if (m == cc_stream::InvalidPosition) r->Update(pos, utils::BufferOffsetMs(0));
                }
            });
        }
        core_.stream = [this](const utils::StreamId& s, StreamQuality q) {
            return cams_.streams.GetVideoStream(s, q);
        };
        core_.nearest = [this](const utils::StreamId& s, const cc_stream::Size& size) {
            return cams_.streams.GetVideoStreamNearestResolution(s, size);
        };
        core_.rawReader = [this](const cc_stream::StreamKey& k) { return cams_.readers.GetVideoRawReader(k, false); };
    }
    ~ScalingCameras() {
        for (auto& r : anyway_) r->Cancel();
        for (auto& t : takers_) t.join();
    }
    ScalingCameras(const ScalingCameras&) = delete;
    ScalingCameras& operator=(const ScalingCameras&) = delete;

    // `count` managers, each with a "dummy" processor at 1 picture a second
    // on every camera (a manager holds one processor of a name per camera).
    std::vector<std::unique_ptr<cc_vca::ProcessorManager>> Managers(int count) {
        std::vector<std::unique_ptr<cc_vca::ProcessorManager>> managers;
        cc_vca::ModuleSettings settings;
        settings.stream_config = ParseJson(R"({"core": {"fps_limit": 1}})");
        for (int m = 0; m < count; ++m) {
            managers.emplace_back(new cc_vca::ProcessorManager(cams_.bus, core_));
            for (auto& c : cameras)
                if (!managers.back()->AddProcessor(c->GetStreamKey().stream, "dummy", settings)) {
                    std::fprintf(stderr, "bench_analytics: no dummy processor\n");
                    std::exit(1);
                }
        }
        return managers;
    }

    std::vector<std::shared_ptr<cc_stream::MediaStreamEncoded>> cameras;

private:
    static cc_stream::StreamKey Key(int i) {
        return cc_stream::StreamKey(utils::StreamId(70000 + i), STREAM_QUALITY_HIGH);
    }

    bench::EncodedCamera cams_;
    cc_msg::CcInfoService info_;
    std::vector<std::shared_ptr<cc_stream::MediaReaderRaw>> anyway_;
    std::vector<std::thread> takers_;
    cc_vca::CoreAccess core_;
};

std::vector<cc_vca::ProcessorImplBase*> Processors(
    const std::vector<std::unique_ptr<cc_vca::ProcessorManager>>& managers) {
    std::vector<cc_vca::ProcessorImplBase*> all;
    for (auto& m : managers)
        for (const auto& p : m->GetAllProcessors())
            if (auto* legacy = dynamic_cast<cc_vca::ProcessorImplBase*>(p.get())) all.push_back(legacy);
    return all;
}

struct Cycle {
    double init = 0;       // CPU s of the thread calling InitAll
    double initWall = 0;   // s
    double start = 0;      // CPU s of the process until every processor runs, the polling left out
    double startWall = 0;  // s
    double stop = 0;       // s of StopAndDeinitAll
};

// InitAll on every manager, then until every processor runs: what InitAll
// sets off runs on the bus, as each processor asks for its camera's state
// and starts its frame thread on the answer.
Cycle StartAll(const std::vector<std::unique_ptr<cc_vca::ProcessorManager>>& managers,
               const std::vector<cc_vca::ProcessorImplBase*>& all) {
    Cycle c;
    const double initCpu0 = bench::ThreadCpuSeconds();
    const double startCpu0 = bench::SelfCpu();
    const auto t0 = bench::Clock::now();
    for (auto& m : managers) m->InitAll();
    c.initWall = bench::SecondsSince(t0);
    c.init = bench::ThreadCpuSeconds() - initCpu0;
    const double waitCpu0 = bench::ThreadCpuSeconds();
    size_t running = 0;
    while (running < all.size() && bench::SecondsSince(t0) < 60) {
        while (running < all.size() && all[running]->isRunning()) ++running;
        if (running < all.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.startWall = bench::SecondsSince(t0);
    c.start = bench::SelfCpu() - startCpu0 - (bench::ThreadCpuSeconds() - waitCpu0);
    if (running < all.size()) {
        std::fprintf(stderr, "bench_analytics: %zu of %zu processors running a minute after InitAll\n", running,
                     all.size());
        std::exit(1);
    }
    return c;
}

double StopAll(const std::vector<std::unique_ptr<cc_vca::ProcessorManager>>& managers) {
    const auto t0 = bench::Clock::now();
    for (auto& m : managers) m->StopAndDeinitAll();
    return bench::SecondsSince(t0);
}

struct CpuRow {
    double cpuPerProcessor = 0;         // CPU s over the run, the processors' own threads
    double medianThread = 0;            // CPU s over the run of the median one of those threads
    double processCpuPerProcessor = 0;  // CPU s over the run, the whole process with less without
    double sharedBase = 0;              // CPU s of the other threads (less the writer) without processors
    double sharedWith = 0;              // and with them
    long pictures = 0;
};

CpuRow Least(const CpuRow& a, const CpuRow& b) {
    CpuRow r = b.cpuPerProcessor < a.cpuPerProcessor ? b : a;
    r.medianThread = std::min(a.medianThread, b.medianThread);
    return r;
}

// CPU per processor of `managersCount` managers' processors over a paced run.
CpuRow DummyScaling(int managersCount, const std::vector<bench::H264Frame>& frames, PictureCounter& counter) {
    ScalingCameras cams;
    int64_t frameTime = 1000;
    PacedRunAll(frames, cams.cameras, &frameTime, kWarmUpFrames);
    const double base = PacedRunAll(frames, cams.cameras, &frameTime);

    // Threads made from here on are the processors'.
    const std::map<int, double> existing = bench::ThreadCpuTimes();
    const std::vector<std::unique_ptr<cc_vca::ProcessorManager>> managers = cams.Managers(managersCount);
    const int processors = managersCount * kScalingCameras;
    StartAll(managers, Processors(managers));
    // A first run lets every processor reach its stream; the second counts.
    PacedRunAll(frames, cams.cameras, &frameTime, kWarmUpFrames);
    counter.pictures = 0;
    const std::map<int, double> runStart = bench::ThreadCpuTimes();
    const double with = PacedRunAll(frames, cams.cameras, &frameTime);
    const std::map<int, double> runEnd = bench::ThreadCpuTimes();
    double own = 0;
    std::vector<double> perThread;
    for (const auto& t : runEnd) {
        if (existing.count(t.first)) continue;
        auto s = runStart.find(t.first);
        perThread.push_back(t.second - (s == runStart.end() ? 0.0 : s->second));
        own += perThread.back();
    }
    CpuRow row;
    row.pictures = counter.pictures.load();
    StopAll(managers);
    row.cpuPerProcessor = own / processors;
    row.medianThread = bench::Median(perThread);
    row.processCpuPerProcessor = (with - base) / processors;
    row.sharedBase = base;
    row.sharedWith = with - own;
    return row;
}

// A row's start and stop figures per processor, one of each a pass.
struct CycleRow {
    int processors = 0;
    std::vector<double> init, initWall, start, startWall, stop;
};

// InitAll and StopAndDeinitAll of each row of `sizes` processors, all rows'
// managers on the same cameras: a row's InitAll takes a few milliseconds
// at most (that of 100 processors under one), so that one burst of page
// faults or a single stall of the scheduler would move a figure taken once.
// The rows start and stop all their processors again and again, one pass
// of each in turn (the order swapped every pass), and each figure is the
// median of its passes.
std::vector<CycleRow> StartStopCycles(const std::vector<int>& sizes, const std::vector<bench::H264Frame>& frames) {
    ScalingCameras cams;
    int64_t frameTime = 1000;
    // Every camera goes online with its first frame, its decoder warm.
    PacedRunAll(frames, cams.cameras, &frameTime, kWarmUpFrames);
    std::vector<std::vector<std::unique_ptr<cc_vca::ProcessorManager>>> managers;
    std::vector<std::vector<cc_vca::ProcessorImplBase*>> processors;
    std::vector<CycleRow> rows;
    for (int size : sizes) {
        managers.push_back(cams.Managers(size / kScalingCameras));
        processors.push_back(Processors(managers.back()));
        rows.emplace_back();
        rows.back().processors = size;
    }
    std::vector<double> initTotal(sizes.size(), 0.0);
    for (int pass = 0; pass < kMaxCyclePasses; ++pass) {
        if (pass >= kMinCyclePasses &&
            std::all_of(initTotal.begin(), initTotal.end(), [](double t) { return t >= kCycleCpuSeconds; }))
            break;
        for (size_t k = 0; k < sizes.size(); ++k) {
            const size_t i = pass % 2 == 0 ? k : sizes.size() - 1 - k;
            const Cycle c = StartAll(managers[i], processors[i]);
            const double stop = StopAll(managers[i]);
            initTotal[i] += c.init;
            const double n = double(rows[i].processors);
            rows[i].init.push_back(c.init / n);
            rows[i].initWall.push_back(c.initWall / n);
            rows[i].start.push_back(c.start / n);
            rows[i].startWall.push_back(c.startWall / n);
            rows[i].stop.push_back(stop / n);
        }
    }
    return rows;
}

void PrintCycleRow(const CycleRow& r) {
    auto least = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
    std::printf("  %-5d InitAll %.4f ms CPU (least %.4f; wall %.4f, least %.4f), until all run %.4f ms CPU (wall "
                "%.4f), StopAndDeinitAll %.4f ms (least %.4f) per processor, the median of %zu passes\n",
                r.processors, bench::Median(r.init) * 1e3, least(r.init) * 1e3, bench::Median(r.initWall) * 1e3,
                least(r.initWall) * 1e3, bench::Median(r.start) * 1e3, bench::Median(r.startWall) * 1e3,
                bench::Median(r.stop) * 1e3, least(r.stop) * 1e3, r.init.size());
}

// rows: 0 both, else only the row of that many processors (for profiling).
void Scaling(int rows) {
    const std::string clip = "/tmp/kv_bench_analytics_scaling_" + std::to_string(::getpid()) + ".h264";
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=s=320x180:r=25:d=" +
                     std::to_string(kScalingSeconds) +
                     " -c:v libx264 -preset veryfast -g 25 -bf 0 -x264-params aud=1 -f h264 " + clip);
    const std::vector<bench::H264Frame> frames = bench::SplitH264AccessUnits(bench::Shell("cat " + clip));
    ::unlink(clip.c_str());
    auto counter = boost::make_shared<PictureCounter>();
    orvlog::LogSinkPtr sink = boost::make_shared<orvlog::LogSink>();
    sink->AddAppender(counter);
    orvlog::FilterRules rules;
    // At the server's default level, all but trace: the dummies' picture
    // lines are debug records.
    rules.insert(orvlog::FilterRule("ccdll.analyt", orvlog::kAllButTrace));
    orvlog::LogCore::Get().AddSink(rules, sink);
    if (rows != 0) {
        const CpuRow row = DummyScaling(rows / kScalingCameras, frames, *counter);
        const std::vector<CycleRow> cycles = StartStopCycles({rows}, frames);
        orvlog::LogCore::Get().RemoveAllSinks();
        std::printf("  %d: %.3f ms CPU per processor-second (median thread %.3f), %.1f pictures per processor\n",
                    rows, row.cpuPerProcessor * 1e3 / kScalingSeconds, row.medianThread * 1e3 / kScalingSeconds,
                    double(row.pictures) / rows);
        PrintCycleRow(cycles.front());
        return;
    }
    CpuRow small;
    CpuRow large;
    for (int pass = 0; pass < kScalingRounds; ++pass) {
        const CpuRow s = DummyScaling(10, frames, *counter);
        const CpuRow l = DummyScaling(100, frames, *counter);
        std::printf("  pass %d: CPU per processor-second %.4f / %.4f ms (100 / 1000 processors)\n", pass + 1,
                    s.cpuPerProcessor * 1e3 / kScalingSeconds, l.cpuPerProcessor * 1e3 / kScalingSeconds);
        small = pass == 0 ? s : Least(small, s);
        large = pass == 0 ? l : Least(large, l);
    }
    const std::vector<CycleRow> cycles = StartStopCycles({100, 1000}, frames);
    orvlog::LogCore::Get().RemoveAllSinks();
    const double expected = double(kScalingSeconds);  // pictures per processor at 1 a second
    std::printf("dummy processors at 1 fps on %d cameras, %d s paced run, the least of %d rounds:\n", kScalingCameras,
                kScalingSeconds, kScalingRounds);
    const std::pair<int, const CpuRow*> rowsOut[] = {{100, &small}, {1000, &large}};
    for (const auto& r : rowsOut) {
        const CpuRow& x = *r.second;
        std::printf("  %-5d %.4f ms CPU per processor-second in the processors' threads (their median thread "
                    "%.4f; whole process with less without: %.4f); %.1f pictures per processor; the other threads "
                    "%.2f CPU s without processors, %.2f with\n",
                    r.first, x.cpuPerProcessor * 1e3 / kScalingSeconds, x.medianThread * 1e3 / kScalingSeconds,
                    x.processCpuPerProcessor * 1e3 / kScalingSeconds, double(x.pictures) / r.first, x.sharedBase,
                    x.sharedWith);
    }
    std::printf("start and stop, the rows' passes in turn on the same cameras:\n");
    for (const CycleRow& r : cycles) PrintCycleRow(r);
    const CycleRow& s = cycles[0];
    const CycleRow& l = cycles[1];
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    auto medians = [&](const std::vector<double>& a, const std::vector<double>& b) {
        return ratio(bench::Median(a), bench::Median(b));
    };
    std::printf("  ratios 1000 / 100: CPU %.2f (median thread %.2f, whole process %.2f), InitAll %.2f (wall %.2f; "
                "until all run %.2f, wall %.2f), StopAndDeinitAll %.2f (target <= 1.2; %.0f pictures per processor "
                "due)\n",
                ratio(large.cpuPerProcessor, small.cpuPerProcessor), ratio(large.medianThread, small.medianThread),
                ratio(large.processCpuPerProcessor, small.processCpuPerProcessor), medians(l.init, s.init),
                medians(l.initWall, s.initWall), medians(l.start, s.start), medians(l.startWall, s.startWall),
                medians(l.stop, s.stop), expected);
}

}  // namespace

// With "shots" as its argument only the JPEG shot figure is taken, with
// "scaling" only the scaling rows; "scaling-100" or "scaling-1000" runs that
// row alone (for profiling).
int main(int argc, char** argv) {
    bench::RaiseFileLimit();
    MediaCodec_Create(nullptr);
    const std::string only = argc < 2 ? "" : argv[1];
    if (only.rfind("scaling", 0) != 0) JpegShots();
    if (only != "shots") Scaling(only == "scaling-100" ? 100 : only == "scaling-1000" ? 1000 : 0);
    return 0;
}
