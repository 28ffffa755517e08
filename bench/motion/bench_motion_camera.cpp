// A 1080p25 H.264 camera, still for half the time and with a box moving
// for the other half, through the server's shared decoder, raw reader and
// motion-history detector, against ffmpeg decoding the same clip with one
// thread and bringing it to 4 grey 720 x 576 pictures a second, both as
// fast as ffmpeg can read the clip and at the camera's pace. Each side
// handles one whole camera-minute per round, start-up included once: the
// server side gets a fresh camera, decoder and detector every round, timed
// from the first picture written. The CPU this program spends sleeping to
// give the camera its pace is the test's, not the server's, and is left out.
// The sides take turns round by round (ffmpeg, the server, ffmpeg at the
// camera's pace), so each sees the machine as the others do; the figures
// compared are the medians of each side's rounds. Prints every round, the
// medians in CPU seconds per camera-minute and the ratios (target <= 1.1).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <mediacodec/media_codec.h>

#include "bench_util.h"
#include "encoded_camera.h"
#include "detectors/motion_detectors_yuv.h"
#include "h264_frames.h"

namespace {

const int kSeconds = 60;
const int kRounds = 3;

double ChildrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return bench::Cpu(u);
}

double ThisThreadCpu() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return bench::Cpu(u);
}

// CPU seconds of one ffmpeg run over the clip.
double Peer(const std::string& args) {
    const double before = ChildrenCpu();
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error" + args);
    return ChildrenCpu() - before;
}

struct CameraRun {
    double cpu = 0;     // the process's CPU, pacing sleeps left out
    double pacing = 0;  // CPU of the pacing sleeps
    int motions = 0;
};

// One camera-minute through a fresh camera, shared decoder, raw reader and
// detector, written at the camera's pace: 25 pictures a second.
bool Camera(const std::vector<bench::H264Frame>& frames, CameraRun& run) {
    const cc_stream::StreamKey key(utils::StreamId(65536), STREAM_QUALITY_HIGH);
    bench::EncodedCamera cam(key);
    CMotionZoneManager zones;
    CMotionDetectorPlanarYUV_CV detector;
    cc_sw_eventsrc::MdSessionParams params;
    params.streamId = key.stream;
    params.settings.recordEnabled = true;
    params.reader = cam.readers.GetVideoRawReader(key, false);
    params.zoneManager = &zones;
    params.callback = [&run] { ++run.motions; };
    if (!params.reader || !detector.CreateAndRun(params)) return false;
    const double before = bench::SelfCpu();
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < frames.size(); ++i) {
        const double sleepStart = ThisThreadCpu();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * i));
        run.pacing += ThisThreadCpu() - sleepStart;
        cam.camera->WriteVideoFrame(frames[i].bytes.data(), uint32_t(frames[i].bytes.size()), frames[i].key,
                                    1000 + int64_t(i) * 40);
    }
    run.cpu = bench::SelfCpu() - before - run.pacing;
    detector.Destroy();
    return true;
}

std::string List(const std::vector<double>& v, double scale) {
    std::string out;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof(buf), out.empty() ? "%.2f" : ", %.2f", x * scale);
        out += buf;
    }
    return out;
}

}  // namespace

int main() {
    const std::string clip = "/tmp/kv_bench_motion_" + std::to_string(::getpid()) + ".h264";
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i color=c=gray:s=1920x1080:r=25:d=" +
                     std::to_string(kSeconds) + " -f lavfi -i color=c=white:s=160x160:r=25:d=" +
                     std::to_string(kSeconds) + " -filter_complex \"[0][1]overlay=x='200+mod(t,10)*120':y=400:enable='gte(mod(t,20),10)'\" "
                     "-c:v libx264 -preset veryfast -g 25 -bf 0 -x264-params aud=1 -f h264 " + clip);
    const std::vector<bench::H264Frame> frames = bench::SplitH264AccessUnits(bench::Shell("cat " + clip));
    MediaCodec_Create(nullptr);

    // The peer: ffmpeg, one thread, 4 grey 720 x 576 pictures a second; once
    // as fast as it can read the clip, once reading it at the camera's pace
    // (-re), as the server gets it.
    const std::string peerArgs = " -threads 1 -i " + clip + " -vf fps=4,scale=720:576,format=gray -f null -";
    std::vector<double> peer, ours, pacedPeer;
    std::vector<CameraRun> runs;
    for (int round = 0; round < kRounds; ++round) {
        peer.push_back(Peer(peerArgs));
        CameraRun run;
        if (!Camera(frames, run)) {
            std::fprintf(stderr, "bench_motion_camera: no detector\n");
            ::unlink(clip.c_str());
            return 1;
        }
        ours.push_back(run.cpu);
        runs.push_back(run);
        pacedPeer.push_back(Peer(" -re" + peerArgs));
    }
    ::unlink(clip.c_str());

    const double perMinute = 60.0 / kSeconds;
    for (size_t r = 0; r < runs.size(); ++r)
        std::printf("round %zu: server %.2f, ffmpeg %.2f, ffmpeg -re %.2f CPU s per camera-minute (%d motion callbacks; "
                    "%.2f s of pacing sleeps left out)\n",
                    r + 1, ours[r] * perMinute, peer[r] * perMinute, pacedPeer[r] * perMinute, runs[r].motions,
                    runs[r].pacing * perMinute);
    const double o = bench::Median(ours), p = bench::Median(peer), pp = bench::Median(pacedPeer);
    std::printf("server decoder+reader+detector: %.2f CPU s per camera-minute (median of %s)\n", o * perMinute,
                List(ours, perMinute).c_str());
    std::printf("ffmpeg -threads 1 fps=4,scale=720:576,gray: %.2f CPU s per camera-minute (median of %s)\n",
                p * perMinute, List(peer, perMinute).c_str());
    std::printf("the same at the camera's pace (-re):        %.2f CPU s per camera-minute (median of %s)\n",
                pp * perMinute, List(pacedPeer, perMinute).c_str());
    std::printf("ratio server / ffmpeg: %.2f (target <= 1.1)\n", o / p);
    std::printf("ratio server / ffmpeg at the camera's pace: %.2f (target <= 1.1)\n", o / pp);
    return 0;
}
