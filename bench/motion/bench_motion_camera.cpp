// A 1080p25 H.264 camera, still for half the time and with a box moving
// for the other half, through the server's shared decoder, raw reader and
// motion-history detector, against ffmpeg decoding the same clip with one
// thread and bringing it to 4 grey 720 x 576 pictures a second, both as
// fast as ffmpeg can read the clip and at the camera's pace. Both sides
// handle one whole camera-minute, start-up included once. The CPU this
// program spends sleeping to give the camera its pace is the test's, not
// the server's, and is left out. Prints the CPU seconds per camera-minute
// of each and the ratio (target <= 1.1).
#include <sys/resource.h>
#include <sys/wait.h>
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

double Cpu(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    const std::string clip = "/tmp/kv_bench_motion_" + std::to_string(::getpid()) + ".h264";
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i color=c=gray:s=1920x1080:r=25:d=" +
                     std::to_string(kSeconds) + " -f lavfi -i color=c=white:s=160x160:r=25:d=" +
                     std::to_string(kSeconds) + " -filter_complex \"[0][1]overlay=x='200+mod(t,10)*120':y=400:enable='gte(mod(t,20),10)'\" "
                     "-c:v libx264 -preset veryfast -g 25 -bf 0 -x264-params aud=1 -f h264 " + clip);
    const std::vector<bench::H264Frame> frames = bench::SplitH264AccessUnits(bench::Shell("cat " + clip));

    // The peer: ffmpeg, one thread, 4 grey 720 x 576 pictures a second; once
    // as fast as it can read the clip, once reading it at the camera's pace
    // (-re), as the server gets it.
    const std::string peerArgs = " -threads 1 -i " + clip + " -vf fps=4,scale=720:576,format=gray -f null -";
    double childBefore = Cpu(RUSAGE_CHILDREN);
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error" + peerArgs);
    const double peer = Cpu(RUSAGE_CHILDREN) - childBefore;
    childBefore = Cpu(RUSAGE_CHILDREN);
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -re" + peerArgs);
    const double pacedPeer = Cpu(RUSAGE_CHILDREN) - childBefore;
    ::unlink(clip.c_str());

    MediaCodec_Create(nullptr);
    const cc_stream::StreamKey key(utils::StreamId(65536), STREAM_QUALITY_HIGH);
    bench::EncodedCamera cam(key);
    auto& readers = cam.readers;
    auto& camera = cam.camera;
    CMotionZoneManager zones;
    int motions = 0;
    CMotionDetectorPlanarYUV_CV detector;
    cc_sw_eventsrc::MdSessionParams params;
    params.streamId = key.stream;
    params.settings.recordEnabled = true;
    params.reader = readers.GetVideoRawReader(key, false);
    params.zoneManager = &zones;
    params.callback = [&] { ++motions; };
    if (!params.reader || !detector.CreateAndRun(params)) {
        std::fprintf(stderr, "bench_motion_camera: no detector\n");
        return 1;
    }
    // The camera's pace: 25 pictures a second.
    const double before = Cpu(RUSAGE_SELF);
    double pacing = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < frames.size(); ++i) {
        const double sleepStart = Cpu(RUSAGE_THREAD);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * i));
        pacing += Cpu(RUSAGE_THREAD) - sleepStart;
        camera->WriteVideoFrame(frames[i].bytes.data(), uint32_t(frames[i].bytes.size()), frames[i].key,
                                1000 + int64_t(i) * 40);
    }
    const double ours = Cpu(RUSAGE_SELF) - before - pacing;
    detector.Destroy();

    const double perMinute = 60.0 / kSeconds;
    std::printf("server decoder+reader+detector: %.2f CPU s per camera-minute (%d motion callbacks; "
                "%.2f s of pacing sleeps left out)\n",
                ours * perMinute, motions, pacing * perMinute);
    std::printf("ffmpeg -threads 1 fps=4,scale=720:576,gray: %.2f CPU s per camera-minute\n", peer * perMinute);
    std::printf("the same at the camera's pace (-re):        %.2f CPU s per camera-minute\n", pacedPeer * perMinute);
    std::printf("ratio server / ffmpeg: %.2f (target <= 1.1)\n", ours / peer);
    std::printf("ratio server / ffmpeg at the camera's pace: %.2f (target <= 1.1)\n", ours / pacedPeer);
    return 0;
}
