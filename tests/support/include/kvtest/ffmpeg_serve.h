// ffmpeg as a camera that serves a generated stream over HTTP itself
// (`-listen 1`), on a free loopback port: MJPEG, WAV, FLV ... as the output
// arguments say. ffmpeg serves one client per run; the fixture starts it
// again after each run, so a client that reconnects finds it again. Nothing
// probes the port (a probe would take the one client).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

class FfmpegServe {
public:
    // args: everything between "ffmpeg -loglevel error -nostdin" and the
    // output URL, e.g. {"-re", "-f", "lavfi", "-i", "testsrc2", "-c:v", "mjpeg", "-f", "mpjpeg"}.
    // extraOutputArgs go right before the URL (e.g. {"-chunked_post", "0"}).
    FfmpegServe(const std::vector<std::string>& args, const std::string& path = "/",
                const std::vector<std::string>& extraOutputArgs = {});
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

    TempDir dir_;
    std::vector<std::string> argv_;
    std::string path_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> runs_{0};
    std::mutex mutex_;
    std::unique_ptr<Process> proc_;
    std::thread thread_;
};

}  // namespace kvtest
