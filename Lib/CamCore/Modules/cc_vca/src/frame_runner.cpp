#include "cc_vca/frame_runner.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <cc_streams/frame_buffer.h>
#include <cc_streams/media_stream.h>
#include <utils/async_task.h>

#include "cc_vca/frame_source.h"
#include "vca_log.h"

namespace cc_vca {

namespace {
// Pictures in a row that fail to read or convert before the run starts over.
const int kBadPicturesBeforeRestart = 25;
}

FrameRunner::FrameRunner(const CoreAccess& core, const CoreSettings& settings, Client& client)
    : core_(core), settings_(settings), client_(client) {}

FrameRunner::~FrameRunner() { Stop(); }

void FrameRunner::SetRetryDelays(unsigned firstMs, unsigned maxMs) {
    firstDelayMs_ = std::max(1u, firstMs);
    maxDelayMs_ = std::max(firstDelayMs_.load(), maxMs);
}

bool FrameRunner::Start(cc_stream::MediaStream* stream) {
    const std::string tag = client_.Tag();
    VCA_LOG(Trace, "StartImpl", tag) << "Starting...";
    if (running_.load()) {
        VCA_LOG(Warning, "StartImpl", tag) << "Already started!";
        return true;
    }
    if (!stream) {
        VCA_LOG(Error, "StartImpl", tag) << "No video stream";
        return false;
    }
    // A run asked to end is waited for before the next one starts.
    if (task_) Stop();
    stream_ = stream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    running_.exchange(1);
    const bool opened = OpenSource();
    task_ = utils::InvokeAsyncTask([this] { Loop(); });
    VCA_LOG_T(Debug, tag) << "Started: width=" << Width() << ", height=" << Height() << ", colorspace=" << Csp();
    return opened;
}

bool FrameRunner::OpenSource() {
    const std::string tag = client_.Tag();
    const cc_stream::VideoParams p = stream_->GetLastSavedVideoParams();
    if (p.codec == -1 || p.width == 0 || p.height == 0) {
        VCA_LOG(Error, "StartImpl", tag) << "Invalid stream params, perhaps stream has not started?";
        return false;
    }
    std::shared_ptr<cc_stream::MediaReaderRaw> reader =
        core_.rawReader ? core_.rawReader(stream_->GetStreamKey()) : nullptr;
    if (!reader) {
        VCA_LOG(Error, "StartImpl", tag) << "Get MediaReaderRaw error!";
        return false;
    }
    VCA_LOG_T(Trace, tag) << "Initializing frame source: maxWidth=" << settings_.downscaleWidthLimit
                          << ", fps=" << settings_.fpsLimit;
    reader->UpdateDecodedFps(unsigned(settings_.fpsLimit));
    std::shared_ptr<FrameSource> source =
        FrameSource::New(reader, settings_.downscaleWidthLimit, client_.SupportedColorspaces(),
                         client_.DefaultColorspace(), unsigned(settings_.fpsLimit));
    if (!source) {
        VCA_LOG_T(Error, tag) << "Failed to create frame source";
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        source->ResetWait();
        return false;
    }
    source_ = source;
    return true;
}

bool FrameRunner::WaitRetry(unsigned ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    return !stopping_;
}

bool FrameRunner::WaitGate() {
    std::unique_lock<std::mutex> lock(gateMutex_);
    gateCv_.wait(lock, [this] { return gateOpen_ || !running_.load(); });
    return running_.load() != 0;
}

void FrameRunner::CountFps(int64_t t) {
    if (frameCount_ == 0) windowStart_ = t;
    const int32_t n = ++frameCount_;
    const int64_t elapsed = t - windowStart_;
    if (elapsed > settings_.fpsReportPeriodMs) {
        frameCount_ = 0;
        VCA_LOG_T(Debug, client_.Tag()) << "Current FPS: " << float(double(n) * 1000.0 / double(elapsed));
    }
}

void FrameRunner::Loop() {
    VCA_LOG(Trace, "ProcessorLoop", client_.Tag()) << "Entering...";
    unsigned delay = firstDelayMs_;
    int bad = 0;
    while (running_.load()) {
        std::shared_ptr<FrameSource> source;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            source = source_;
        }
        if (!source) {
            if (OpenSource()) continue;
            VCA_LOG(Error, "ProcessorLoop", client_.Tag()) << "cannot read the stream; trying again in " << delay
                                                           << " ms";
            if (!WaitRetry(delay)) break;
            delay = std::min(delay * 2, maxDelayMs_.load());
            continue;
        }
        if (!WaitGate()) break;
        try {
            bool changed = false;
            CFrameBufferBase* picture = source->GetNewFrame(&changed);
            if (!picture) {
                if (!running_.load()) break;
                if (source->IsRunning() && ++bad < kBadPicturesBeforeRestart) continue;
                VCA_LOG(Error, "ProcessorLoop", client_.Tag())
                    << "the frame source gave no picture; restarting in " << delay << " ms";
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    source_.reset();
                }
                bad = 0;
                if (!WaitRetry(delay)) break;
                delay = std::min(delay * 2, maxDelayMs_.load());
                continue;
            }
            bad = 0;
            delay = firstDelayMs_;
            if (changed) {
                width_ = source->outWidth;
                height_ = source->outHeight;
                csp_ = source->outCsp;
                if (!client_.UpdateParams(Width(), Height(), Csp()))
                    throw std::runtime_error(client_.Tag() + ": failed to update params");
                VCA_LOG_T(Debug, client_.Tag())
                    << "Reinited: width=" << Width() << ", height=" << Height() << ", colorspace=" << Csp();
            }
            const int64_t t = source->GetSourceFrameTime();
            if (settings_.countFps) CountFps(t);
            client_.Frame(picture->GetAddr(), t);
            source->ReleaseFrame();
            if (!enabled_.load()) {
                std::lock_guard<std::mutex> lock(gateMutex_);
                gateOpen_ = false;
            }
        } catch (const std::exception& e) {
            VCA_LOG(Error, "ProcessorLoop", client_.Tag()) << "Exception: " << e.what();
        } catch (...) {
            VCA_LOG(Error, "ProcessorLoop", client_.Tag()) << "Unknown exception";
        }
    }
    VCA_LOG(Trace, "ProcessorLoop", client_.Tag()) << "Finished";
}

void FrameRunner::RequestStop() {
    if (!running_.exchange(0)) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (source_) source_->ResetWait();
    }
    stopCv_.notify_all();
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        gateOpen_ = true;
    }
    gateCv_.notify_all();
}

bool FrameRunner::Stop() {
    const std::string tag = client_.Tag();
    VCA_LOG(Trace, "StopImpl", tag) << "Stopping...";
    // A run asked to end earlier still has its thread to wait for.
    const bool wasRunning = running_.load() != 0;
    RequestStop();
    if (!wasRunning && !task_) {
        VCA_LOG(Trace, "StopImpl", tag) << "Already stopped";
        return false;
    }
    if (task_) {
        task_->Wait();
        task_.reset();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        source_.reset();
    }
    if (!enabled_.load()) {
        std::lock_guard<std::mutex> lock(gateMutex_);
        gateOpen_ = false;
    }
    VCA_LOG(Trace, "StopImpl", tag) << "Stopped";
    return true;
}

void FrameRunner::EnableToRun(bool enable) {
    enabled_ = enable;
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        gateOpen_ = enable;
    }
    if (enable) gateCv_.notify_all();
}

}  // namespace cc_vca
