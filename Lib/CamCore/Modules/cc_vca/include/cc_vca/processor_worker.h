// The worker of a lite analytics processor: it holds the camera's stream,
// runs the frame thread (FrameRunner) for each run, hands every picture to
// the installed processor, starts the processor again with each new
// picture format, and hands it the configured outputs as sinks.
//
// Threading: the owning module serialises Init, StopAndDeinit, Start, Stop
// and SetProcessor; the processor's Start, Stop and OnNewFrame run on the
// frame thread (Stop also on the stopping thread, after the thread ended).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "cc_vca/core_access.h"
#include "cc_vca/core_settings.h"
#include "cc_vca/frame_runner.h"

namespace cc_vca {

struct Sink {
    std::string name;
    std::shared_ptr<OutFrameStream> stream;
};

class ProcessorLiteBase {
public:
    virtual ~ProcessorLiteBase() = default;
    virtual const char* ClassName() = 0;
    virtual int SupportedColorspaces() = 0;
    virtual int DefaultColorspace() = 0;
    virtual bool IsReadyToRun() = 0;
    virtual bool Start(int width, int height, int csp) = 0;
    virtual void Stop() = 0;
    virtual void OnNewFrame(void* picture, int64_t timeMs) = 0;
    virtual void OnDeviceInfoChanged() {}
    virtual void ProcessRequest(const Json::Value&, Json::Value*) {}
    virtual bool ProcessRequestGetBool(const Json::Value&) { return false; }
    virtual bool ProcessRequestGetBinary(const Json::Value&, std::vector<uint8_t>*) { return false; }
    // The list belongs to the caller: keep copies of the sinks wanted.
    virtual bool SetSinks(std::vector<Sink>& sinks) = 0;
};

class ProcessorWorkerBase {
public:
    virtual ~ProcessorWorkerBase() = default;
    virtual bool IsInitialized() = 0;
    virtual void EnableToRun(bool enable) = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual cc_stream::MediaStream* GetMediaStream() = 0;
    virtual bool Init() = 0;
    virtual void StopAndDeinit() = 0;
    virtual std::string LogTag() = 0;
    virtual int Fps() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int Csp() const = 0;
    virtual utils::StreamId StreamIndex() const = 0;
    virtual void SetProcessor(const boost::shared_ptr<ProcessorLiteBase>& processor) = 0;
    virtual ProcessorLiteBase* GetProcessor() = 0;
    virtual bool RequestCustomData(Json::Value& data) = 0;
};

class ProcessorWorker : public ProcessorWorkerBase, private FrameRunner::Client {
public:
    // Throws std::runtime_error for unusable settings (ReadCoreSettings).
    ProcessorWorker(const utils::StreamId& stream, const Json::Value& settings, const CoreAccess& core);
    ~ProcessorWorker() override;
    ProcessorWorker(const ProcessorWorker&) = delete;
    ProcessorWorker& operator=(const ProcessorWorker&) = delete;

    bool IsInitialized() override { return initialized_; }
    void EnableToRun(bool enable) override;
    bool Start() override;
    void Stop() override;
    cc_stream::MediaStream* GetMediaStream() override { return mediaStream_; }
    bool Init() override;
    void StopAndDeinit() override;
    std::string LogTag() override;
    int Fps() const override { return settings_.fpsLimit; }
    int Width() const override { return runner_->Width(); }
    int Height() const override { return runner_->Height(); }
    int Csp() const override { return runner_->Csp(); }
    utils::StreamId StreamIndex() const override { return stream_; }
    void SetProcessor(const boost::shared_ptr<ProcessorLiteBase>& processor) override;
    ProcessorLiteBase* GetProcessor() override;
    bool RequestCustomData(Json::Value&) override { return true; }

    bool isRunning() const { return runner_->IsRunning(); }
    void ResetVideoClient() { videoClient_.reset(); }
    FrameRunner& Runner() { return *runner_; }

private:
    int SupportedColorspaces() override;
    int DefaultColorspace() override;
    bool UpdateParams(int width, int height, int csp) override;
    void Frame(void* picture, int64_t timeMs) override;
    std::string Tag() override { return LogTag(); }
    void MakeLogTag();
    boost::shared_ptr<ProcessorLiteBase> Current();

    utils::StreamId stream_;
    CoreAccess core_;
    CoreSettings settings_;
    bool initialized_ = false;
    boost::shared_ptr<cc_stream::MediaStreamClient> videoClient_;
    std::mutex processorMutex_;  // processor_ and logTag_
    boost::shared_ptr<ProcessorLiteBase> processor_;
    std::string logTag_;
    cc_stream::MediaStream* mediaStream_ = nullptr;
    std::unique_ptr<FrameRunner> runner_;
};

}  // namespace cc_vca
