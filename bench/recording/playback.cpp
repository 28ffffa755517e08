// Archive playback against ffmpeg reading the same video. One record of 720p
// H.264 (4 Mbit/s, 25 fps, 200 s) is written through the archive engine and
// played back unpaced at x1 through the archive player, with a client thread
// that packs every frame as a real client does; the peer is
// `ffmpeg -i <the same video> -c copy -f null -`. Prints frames per second of
// both and the ratio ours / ffmpeg (target: at least 0.8). The folder for
// the files is the first argument (default: a new folder under /tmp).
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "cc_archive/archive_manager.h"
#include "cc_archive/play_controller.h"
#include "cc_archive/play_processor.h"
#include "cc_archive/record_search.h"

namespace {

const int64_t kT0 = 1700000000000LL;
const int kFps = 25;
const int kSeconds = 40;  // made by ffmpeg, then repeated
const int kRepeats = 5;
const int kRounds = 3;

struct Clip {
    std::string path;
    std::vector<std::string> frames;
    std::vector<bool> keys;
};

// The video split at its access unit delimiters.
bool MakeClip(const std::string& dir, Clip* clip) {
    clip->path = dir + "/clip.h264";
    int rc = 0;
    bench::Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t " + std::to_string(kSeconds) +
                     " -c:v libx264 -preset ultrafast -b:v 4M -minrate 4M -maxrate 4M -bufsize 1M -bf 0 -g 25 "
                     "-bsf:v h264_metadata=aud=insert -f h264 " + clip->path,
                 &rc);
    FILE* f = fopen(clip->path.c_str(), "rb");
    if (rc != 0 || !f) return false;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data.append(buf, n);
    fclose(f);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < data.size(); ++i)
        if (!data[i] && !data[i + 1] && !data[i + 2] && data[i + 3] == 1 && (data[i + 4] & 0x1f) == 9)
            starts.push_back(i);
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
        clip->frames.push_back(data.substr(starts[k], end - starts[k]));
        clip->keys.push_back(k % kFps == 0);
    }
    if (clip->frames.empty()) return false;
    // Long enough for a figure well above the clocks' resolution.
    std::string repeated;
    for (int r = 0; r < kRepeats; ++r) repeated += data;
    clip->path = dir + "/long.h264";
    f = fopen(clip->path.c_str(), "wb");
    if (!f || fwrite(repeated.data(), 1, repeated.size(), f) != repeated.size()) return false;
    fclose(f);
    const size_t n0 = clip->frames.size();
    for (int r = 1; r < kRepeats; ++r)
        for (size_t k = 0; k < n0; ++k) {
            clip->frames.push_back(clip->frames[k]);
            clip->keys.push_back(clip->keys[k]);
        }
    return true;
}

// The end of the camera's last record, or 0.
int64_t RecordedUntil(const utils::StreamId& cam) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int64_t end = 0;
    auto task = cc_archive::FindRecordByTime(
        cam, 0, kT0 - 1000, kT0 + 3600000,
        [&](const std::vector<SERVER_RECSTORE_RECORD>& r) {
            std::lock_guard<std::mutex> l(m);
            if (!r.empty()) end = r.back().endTime;
            done = true;
            cv.notify_all();
        },
        [&](const video_arch2::Error&) {
            std::lock_guard<std::mutex> l(m);
            done = true;
            cv.notify_all();
        },
        cc_utils::CloudTimeConv());
    if (!task) return 0;
    std::unique_lock<std::mutex> l(m);
    cv.wait_for(l, std::chrono::seconds(30), [&] { return done; });
    return end;
}

// Plays the record to its end; the number of video frames the client got
// (0 on failure) and the time it took.
size_t PlayOnce(cc_archive::ArchiveManager& manager, const utils::StreamId& cam, double* seconds) {
    std::mutex m;
    std::condition_variable cv;
    int pending = 0;
    cc_archive::ArchivePlayParams params;
    params.streamKey = cc_stream::StreamKey(cam, StreamQuality(1));
    params.control.cloudTime = kT0;
    params.control.startTime = kT0;
    params.control.speedType = 0;
    cc_archive::ArchivePlayer player(&manager);
    const auto start = bench::Clock::now();
    if (!player.Play(params, [&] {
            std::lock_guard<std::mutex> l(m);
            ++pending;
            cv.notify_all();
            return true;
        }))
        return 0;
    size_t frames = 0;
    bool ended = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> l(m);
            if (!cv.wait_for(l, std::chrono::seconds(30), [&] { return pending > 0; })) break;
            --pending;
        }
        cc_archive::ArchivePacket packet;
        bool eos = false;
        if (!player.PackNextFrame(&packet, &eos)) break;
        if (packet.command && packet.video && !eos) ++frames;
        if (eos) {
            ended = packet.eosText.find("\"eos\"") != std::string::npos;
            break;
        }
    }
    *seconds = bench::SecondsSince(start);
    player.Stop();
    return ended ? frames : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "";
    const bool ownDir = dir.empty();
    if (ownDir) {
        char tmpl[] = "/tmp/bench_playback_XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    Clip clip;
    if (!MakeClip(dir, &clip)) {
        std::fprintf(stderr, "could not make the clip with ffmpeg\n");
        return 1;
    }
    const std::string root = dir + "/archive";
    bench::Shell("rm -rf " + root + " && mkdir -p " + root);

    cc_archive::ArchiveManager manager(nullptr);
    CamCore::ArchiveSettings settings;
    settings.id = utils::EntityId(1);
    settings.path = root;
    settings.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(1), 1});
    if (!manager.Create(settings)) {
        std::fprintf(stderr, "could not create the archive in %s\n", root.c_str());
        return 1;
    }
    const utils::StreamId cam = utils::CameraStreamId(utils::EntityId(1));
    {
        auto out = manager.GetRecStore(cam)->GetWriter()->CreateFragment(
            cam.AsInt(), 0, video_arch2::CodecInfo(1280, 720, kFps, 8, -1, 0, 0, 1));
        if (!out) return 1;
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            const std::string& f = clip.frames[i];
            if (out->Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(f.data()),
                                                     static_cast<uint32_t>(f.size()), video_arch2::kVideoFrameId,
                                                     kT0 + 1000 * int64_t(i) / kFps, clip.keys[i])) != 0) {
                std::fprintf(stderr, "archive write failed at frame %zu\n", i);
                return 1;
            }
        }
    }
    std::shared_ptr<cc_archive::ArchiveManager> main(&manager, [](cc_archive::ArchiveManager*) {});
    cc_archive::SetMainArchiveManager(main);
    const int64_t last = kT0 + 1000 * int64_t(clip.frames.size() - 1) / kFps;
    const auto deadline = bench::Clock::now() + std::chrono::seconds(60);
    bool searchable = false;
    while (!(searchable = RecordedUntil(cam) >= last) && bench::Clock::now() < deadline) usleep(20000);
    cc_archive::SetMainArchiveManager(nullptr);
    if (!searchable) {
        std::fprintf(stderr, "the record did not become searchable\n");
        return 1;
    }

    cc_archive::SetDefaultUploadFps(0);  // unpaced
    double best = 1e9;
    size_t played = 0;
    for (int r = 0; r < kRounds; ++r) {
        double seconds = 0;
        played = PlayOnce(manager, cam, &seconds);
        if (played != clip.frames.size()) {
            std::fprintf(stderr, "playback gave %zu of %zu frames\n", played, clip.frames.size());
            return 1;
        }
        best = std::min(best, seconds);
    }
    const double ours = double(played) / best;
    const double peerSeconds = bench::FfmpegSeconds(kRounds, "-i " + clip.path + " -c copy");
    const double peer = double(clip.frames.size()) / peerSeconds;
    std::printf("playback of %zu frames of 720p H.264 at x1, unpaced: %.0f frames/s (%.3f s)\n", played, ours, best);
    std::printf("ffmpeg -c copy of the same video: %.0f frames/s (%.3f s)\n", peer, peerSeconds);
    std::printf("ratio playback / ffmpeg: %.2f (target >= 0.8)\n", ours / peer);
    bench::Shell("rm -rf " + (ownDir ? dir : root + " " + dir + "/clip.h264 " + clip.path));
    return 0;
}
