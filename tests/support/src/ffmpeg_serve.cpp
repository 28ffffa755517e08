#include "kvtest/ffmpeg_serve.h"

#include <chrono>
#include <stdexcept>

namespace kvtest {

FfmpegServe::FfmpegServe(const std::vector<std::string>& args, const std::string& path,
                         const std::vector<std::string>& extraOutputArgs)
    : path_(path) {
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) throw std::runtime_error("FfmpegServe: ffmpeg is not installed");
    port_ = FreeTcpPort();
    argv_ = {ffmpeg, "-loglevel", "error", "-nostdin"};
    argv_.insert(argv_.end(), args.begin(), args.end());
    argv_.insert(argv_.end(), {"-listen", "1"});
    argv_.insert(argv_.end(), extraOutputArgs.begin(), extraOutputArgs.end());
    argv_.push_back(Url());
    thread_ = std::thread([this] { Loop(); });
}

FfmpegServe::~FfmpegServe() {
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (proc_) proc_->Stop(9);
    }
    thread_.join();
}

std::string FfmpegServe::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + path_; }

void FfmpegServe::Pause() {
    paused_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (proc_) proc_->Stop(9);
}

void FfmpegServe::Resume() { paused_ = false; }

std::string FfmpegServe::Log() const { return ReadFile(dir_.file("ffmpeg.log")); }

void FfmpegServe::Loop() {
    while (!stop_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (proc_ && proc_->Running()) {
                // Polled under the lock: Pause and the destructor stop it from their threads.
            } else if (!paused_ && !stop_) {
                // One log over every run.
                std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>>\"$0\"", dir_.file("ffmpeg.log")};
                argv.insert(argv.end(), argv_.begin(), argv_.end());
                proc_.reset(new Process(argv));
                ++runs_;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace kvtest
