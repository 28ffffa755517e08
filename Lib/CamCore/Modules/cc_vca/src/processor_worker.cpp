#include "cc_vca/processor_worker.h"

#include <cc_streams/media_stream.h>
#include <cc_streams/viewport.h>

#include "vca_log.h"

namespace cc_vca {

ProcessorWorker::ProcessorWorker(const utils::StreamId& stream, const Json::Value& settings, const CoreAccess& core)
    : stream_(stream), core_(core) {
    const std::string tag = cc_vca::MakeLogTag("processor_worker", stream);
    VCA_LOG(Trace, "ProcessorWorker", tag) << "Constructing...";
    settings_ = ReadCoreSettings(settings, tag);
    for (const auto& o : settings_.outputs)
        VCA_LOG(Trace, "ProcessorWorker", tag) << "Found '" << o.first << "' output, " << o.second;
    if (settings_.outputs.empty()) VCA_LOG(Debug, "ProcessorWorker", tag) << "No 'outputs' section found";
    runner_.reset(new FrameRunner(core_, settings_, *this));
    VCA_LOG(Trace, "ProcessorWorker", tag) << "Constructed";
}

ProcessorWorker::~ProcessorWorker() {
    VCA_LOG(Trace, "~ProcessorWorker", LogTag()) << "Destructing...";
    Stop();
    {
        std::lock_guard<std::mutex> lock(processorMutex_);
        processor_.reset();
    }
    VCA_LOG(Trace, "~ProcessorWorker", LogTag()) << "Destructed";
}

void ProcessorWorker::MakeLogTag() {
    std::lock_guard<std::mutex> lock(processorMutex_);
    logTag_ = cc_vca::MakeLogTag(processor_ ? processor_->ClassName() : "(null)", stream_);
}

std::string ProcessorWorker::LogTag() {
    {
        std::lock_guard<std::mutex> lock(processorMutex_);
        if (!logTag_.empty()) return logTag_;
    }
    MakeLogTag();
    std::lock_guard<std::mutex> lock(processorMutex_);
    return logTag_;
}

boost::shared_ptr<ProcessorLiteBase> ProcessorWorker::Current() {
    std::lock_guard<std::mutex> lock(processorMutex_);
    return processor_;
}

ProcessorLiteBase* ProcessorWorker::GetProcessor() { return Current().get(); }

bool ProcessorWorker::Init() {
    VCA_LOG(Trace, "Init", LogTag()) << "Initing...";
    if (mediaStream_) {
        VCA_LOG(Debug, "Init", LogTag()) << "Already initialized";
        return true;
    }
    mediaStream_ = SelectVideoStream(core_, stream_, settings_.streamType, settings_.minInputWidth,
                                     settings_.minInputHeight);
    if (!mediaStream_) {
        VCA_LOG(Error, "Init", LogTag()) << "GetVideoStream error!";
        return false;
    }
    videoClient_ = mediaStream_->AddClient();
    initialized_ = true;
    const cc_stream::VideoParams p = mediaStream_->GetVideoParams();
    VCA_LOG(Trace, "Init", LogTag()) << "Inited: VideoStream address=" << static_cast<const void*>(mediaStream_)
                                     << ", width=" << p.width << ", height=" << p.height
                                     << ", q=" << mediaStream_->GetStreamQualityString();
    return true;
}

void ProcessorWorker::SetProcessor(const boost::shared_ptr<ProcessorLiteBase>& p) {
    {
        std::lock_guard<std::mutex> lock(processorMutex_);
        processor_ = p;
    }
    MakeLogTag();
    if (!p) {
        EnableToRun(false);
        return;
    }
    if (!settings_.outputs.empty()) {
        std::vector<Sink> sinks;
        sinks.reserve(settings_.outputs.size());
        for (const auto& o : settings_.outputs) {
            VCA_LOG(Trace, "SetProcessor", LogTag()) << "Acquiring " << o.second << " as '" << o.first << "' output";
            std::shared_ptr<OutFrameStream> s = core_.acquireOut ? core_.acquireOut(o.second, STREAM_QUALITY_HIGH)
                                                                 : nullptr;
            if (s)
                sinks.push_back(Sink{o.first, s});
            else
                VCA_LOG(Error, "SetProcessor", LogTag())
                    << "Failed to acquire " << o.second << " as '" << o.first << "' output";
        }
        if (!sinks.empty() && !p->SetSinks(sinks)) VCA_LOG(Error, "SetProcessor", LogTag()) << "Failed to set sinks";
    }
    EnableToRun(p->IsReadyToRun());
}

void ProcessorWorker::EnableToRun(bool enable) {
    VCA_LOG(Trace, "EnableToRun", LogTag()) << (enable ? "1" : "0");
    runner_->EnableToRun(enable);
}

bool ProcessorWorker::Start() {
    try {
        if (!Current()) {
            VCA_LOG(Error, "StartImpl", LogTag()) << "Cannot start worker without processor";
            return false;
        }
        if (!mediaStream_) {
            VCA_LOG(Error, "StartImpl", LogTag()) << "Cannot start worker before Init";
            return false;
        }
        return runner_->Start(mediaStream_);
    } catch (const std::exception& e) {
        VCA_LOG(Error, "StartImpl", LogTag()) << "Exception: " << e.what();
    } catch (...) {
        VCA_LOG(Error, "StartImpl", LogTag()) << "Unknown exception";
    }
    return false;
}

void ProcessorWorker::Stop() {
    try {
        if (!runner_->Stop()) return;
        if (boost::shared_ptr<ProcessorLiteBase> p = Current()) p->Stop();
    } catch (const std::exception& e) {
        VCA_LOG(Error, "StopImpl", LogTag()) << "Exception: " << e.what();
    } catch (...) {
        VCA_LOG(Error, "StopImpl", LogTag()) << "Unknown exception";
    }
}

void ProcessorWorker::StopAndDeinit() {
    VCA_LOG(Trace, "StopAndDeinit", LogTag()) << "Stopping...";
    Stop();
    if (mediaStream_) {
        videoClient_.reset();
        mediaStream_ = nullptr;
    }
    initialized_ = false;
    VCA_LOG(Trace, "StopAndDeinit", LogTag()) << "Stopped";
}

int ProcessorWorker::SupportedColorspaces() {
    boost::shared_ptr<ProcessorLiteBase> p = Current();
    return p ? p->SupportedColorspaces() : -1;
}

int ProcessorWorker::DefaultColorspace() {
    boost::shared_ptr<ProcessorLiteBase> p = Current();
    return p ? p->DefaultColorspace() : 2;
}

bool ProcessorWorker::UpdateParams(int width, int height, int csp) {
    boost::shared_ptr<ProcessorLiteBase> p = Current();
    if (!p) {
        VCA_LOG_T(Error, LogTag()) << "No frame source or processor";
        return false;
    }
    if (p->Start(width, height, csp)) return true;
    VCA_LOG_T(Error, LogTag()) << "Failed to start processor implementation";
    return false;
}

void ProcessorWorker::Frame(void* picture, int64_t timeMs) {
    if (boost::shared_ptr<ProcessorLiteBase> p = Current()) p->OnNewFrame(picture, timeMs);
}

}  // namespace cc_vca
