// ffmpeg as a camera that serves a generated stream over HTTP itself
// (`-listen 1`), on a free loopback port: MJPEG, WAV, FLV ... as the output
// arguments say. ffmpeg serves one client per run; the fixture starts it
// again after each run, and its own port, which stays open all along, hands
// each client on to the next run, so a client that reconnects finds it again
// (one client at a time: the next waits for its turn). Nothing probes the
// port (a probe would take a run).
//
// An HTTP-FLV camera whose times are wrong: with an FlvRewrite, ffmpeg
// serves on a port of its own and the fixture serves its FLV stream at the
// URL, one client at a time, each tag handed to the rewrite first (its time
// stamp, a picture's composition), as a camera with a bad clock or encoder
// would send it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

// A tag of an FLV stream on its way to the client.
struct FlvTag {
    int type = 0;          // 8 sound, 9 video, 18 script data
    int64_t time = 0;      // its time stamp (ms), sent modulo 2^32
    bool picture = false;  // an AVC picture (not the decoder configuration)
    int32_t composition = 0;  // a picture's: how much later it is shown (ms), sent as 24 bits
    uint64_t index = 0;    // pictures before this one in the client's stream
};
using FlvRewrite = std::function<void(FlvTag&)>;

class FfmpegServe {
public:
    // args: everything between "ffmpeg -loglevel error -nostdin" and the
    // output URL, e.g. {"-re", "-f", "lavfi", "-i", "testsrc2", "-c:v", "mjpeg", "-f", "mpjpeg"}.
    // extraOutputArgs go right before the URL (e.g. {"-chunked_post", "0"}).
    // rewrite: the output is FLV, and each tag passes through it.
    FfmpegServe(const std::vector<std::string>& args, const std::string& path = "/",
                const std::vector<std::string>& extraOutputArgs = {}, FlvRewrite rewrite = {});
    ~FfmpegServe();
    FfmpegServe(const FfmpegServe&) = delete;
    FfmpegServe& operator=(const FfmpegServe&) = delete;

    int port() const { return port_; }
    std::string Url() const;
    // Stops serving (the running ffmpeg is killed) / serves again.
    void Pause();
    void Resume();
    // How many runs have started.
    int Runs() const { return runs_; }
    std::string Log() const;

private:
    void Loop();
    // The fixture's port: hands each client to ffmpeg's next run, with its
    // FLV tags rewritten when there is a rewrite.
    void Serve();
    void Relay(int client);
    void Pipe(int client, int camera, const std::string& head);

    TempDir dir_;
    std::vector<std::string> argv_;
    std::string path_;
    int port_ = 0;
    FlvRewrite rewrite_;
    int ffmpegPort_ = 0;  // ffmpeg's own
    int listener_ = -1;
    std::thread server_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> runs_{0};
    std::mutex mutex_;
    std::unique_ptr<Process> proc_;
    std::thread thread_;
};

}  // namespace kvtest
