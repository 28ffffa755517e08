// The analytics processors' JPEG shots: a 1080p25 H.264 camera whose pictures the shared decoder
// decodes anyway (a reader takes every one), once alone and once with
// "frame_saver" keeping 640-wide shots 5 times a second; the extra CPU per
// shot against ffmpeg with one thread writing the same shots from the same
// clip (fps=5, scale=640:-1, -q:v 5) less its bare decode to -f null.
// Target: ratio <= 1.0.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <json/reader.h>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_encoded.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_streams/stream_allocator.h>
#include <cc_streams/stream_worker_pools.h>
#include <cc_vca/core_access.h>
#include <cc_vca/processor_manager.h>
#include <mediacodec/media_codec.h>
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

void PostConnected(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const utils::StreamId& id) {
    Json::Value state;
    state["connected"] = true;
    bus->Post(utils::mbus::MakeMsg(cc_msg::MakeCcisConnInfoStatMsgType(id, STREAM_QUALITY_HIGH), state,
                                   utils::mbus::MsgParams()),
              utils::mbus::MsgParams());
}

size_t CountFiles(const std::string& folder) {
    return size_t(std::atol(bench::Shell("ls " + folder + " 2>/dev/null | grep -c jpg").c_str()));
}

// CPU seconds of this process over one paced run of the clip, the pacing
// sleeps of the writing thread left out.
double PacedRun(const std::vector<bench::H264Frame>& frames, cc_stream::MediaStreamEncoded& camera) {
    const double before = bench::SelfCpu();
    const double writerBefore = bench::ThreadCpuSeconds();
    const auto start = bench::Clock::now();
    static int64_t frameTime = 1000;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * i));
        camera.WriteVideoFrame(frames[i].bytes.data(), uint32_t(frames[i].bytes.size()), frames[i].key, frameTime);
        frameTime += 40;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last pictures through
    const double writer = bench::ThreadCpuSeconds() - writerBefore;
    return bench::SelfCpu() - before - writer;
}

void JpegShots() {
    const std::string work = "/tmp/kv_bench_analytics_" + std::to_string(::getpid());
    bench::RunOrExit("mkdir -p " + work + "/peer " + work + "/shots");
    const std::string clip = work + "/cam.h264";
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=" +
                     std::to_string(kClipSeconds) + " -c:v libx264 -preset veryfast -g 25 -bf 0 -x264-params aud=1 -f h264 " + clip);
    const std::vector<bench::H264Frame> frames = bench::SplitH264AccessUnits(bench::Shell("cat " + clip));

    // The peer, same run.
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    double before = bench::Cpu(u);
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -i " + clip + " -f null -");
    getrusage(RUSAGE_CHILDREN, &u);
    const double peerDecode = bench::Cpu(u) - before;
    before = bench::Cpu(u);
    bench::RunOrExit("ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -i " + clip +
                     " -vf fps=5,scale=640:-1 -q:v 5 " + work + "/peer/out%04d.jpg");
    getrusage(RUSAGE_CHILDREN, &u);
    const double peerShots = bench::Cpu(u) - before;
    const size_t peerFiles = CountFiles(work + "/peer");

    // The server: one encoded camera, the shared decoder, a reader taking
    // every decoded picture.
    const utils::StreamId id(65536);
    const cc_stream::StreamKey key(id, STREAM_QUALITY_HIGH);
    bench::EncodedCamera cam(key);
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
    const double alone = PacedRun(frames, *camera);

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
    manager.InitAll();
    PostConnected(bus, id);
    const double withShots = PacedRun(frames, *camera);
    manager.StopAndDeinitAll();
    anyway->Cancel();
    taker.join();
    const size_t ourFiles = CountFiles(work + "/shots/frame_saver/" + std::to_string(id.AsInt()));
    bench::Shell("rm -rf " + work);

    const double ours = ourFiles ? (withShots - alone) / double(ourFiles) : 0;
    const double peer = peerFiles ? (peerShots - peerDecode) / double(peerFiles) : 0;
    std::printf("decode alone: %.2f CPU s (%ld pictures taken); with frame_saver: %.2f CPU s, %zu shots\n", alone,
                decoded.load(), withShots, ourFiles);
    std::printf("ffmpeg -threads 1 decode to null: %.2f CPU s; fps=5,scale=640:-1,-q:v 5: %.2f CPU s, %zu shots\n",
                peerDecode, peerShots, peerFiles);
    std::printf("extra CPU per shot: server %.2f ms, ffmpeg %.2f ms, ratio %.2f (target <= 1.0)\n", ours * 1e3,
                peer * 1e3, peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main() {
    bench::RaiseFileLimit();
    MediaCodec_Create(nullptr);
    JpegShots();
    return 0;
}
