// The base of the legacy analytics processors ("dummy", "frame_fwd",
// "frame_saver"): it reads the "core" settings, picks the camera's stream
// and keeps it in use, starts and stops its frame thread with the stream's
// connection state on the bus, and hands every scaled picture to the
// subclass's OnNewFrame.
//
// Threading: Init, StopAndDeinit and destruction come from the core's
// control thread; the bus handlers run on the context "AnalyticsCtx";
// OnReadyToStart and OnNewFrame on the processor's frame thread, which must
// not call anything that takes the processor lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>

#include <cc_jsoncmd/CcMessages.h>
#include <utils/entity_id.h>
#include <utils/mbus/msgbus.h>
#include <utils/mbus/sbs_id.h>

#include "cc_vca/core_access.h"
#include "cc_vca/core_settings.h"
#include "cc_vca/frame_runner.h"
#include "cc_vca/module_base.h"

namespace cc_vca {

// The legacy processor interface.
class ProcessorBase : public ModuleInternalBase {};

class ProcessorImplBase : public ProcessorBase, private FrameRunner::Client {
public:
    ProcessorImplBase(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                      const Json::Value& coreSettings, const CoreAccess& core);
    ~ProcessorImplBase() override;
    ProcessorImplBase(const ProcessorImplBase&) = delete;
    ProcessorImplBase& operator=(const ProcessorImplBase&) = delete;

    // Settings are neither read back nor replaced by a legacy processor.
    ModuleSettings GetSettings() override;
    bool ResetSettings(const Json::Value& streamSettings) override;
    void ProcessRequest(const Json::Value& request, Json::Value* reply) override;
    bool ProcessRequestGetBool(const Json::Value& request) override;
    bool ProcessRequestGetBinary(const Json::Value& request, std::vector<uint8_t>* output) override;
    bool Init() override;
    void StopAndDeinit() override;
    void BeginStop() override;

    virtual cc_stream::MediaStream* GetVideoStream();
    virtual bool Start();
    virtual void Stop();
    virtual int Fps() const { return settings_.fpsLimit; }
    virtual int Width() const { return runner_->Width(); }
    virtual int Height() const { return runner_->Height(); }
    virtual int Csp() const { return runner_->Csp(); }
    virtual utils::StreamId StreamIndex() const { return stream_; }
    virtual int SupportedColorspaces() override = 0;
    virtual int DefaultColorspace() override = 0;
    virtual void OnEventCameraParamsChangedImpl() {}
    virtual const char* ClassName() = 0;
    virtual void OnNewFrame(void* picture, int64_t timeMs) = 0;
    virtual bool OnReadyToStart() { return true; }

    utils::mbus::HandlerResult OnStreamConnInfoMsg(const boost::shared_ptr<utils::mbus::Msg>& msg,
                                                   const cc_msg::StreamMeta& meta, bool connected);
    utils::mbus::HandlerResult OnDeviceInfoMsg(const boost::shared_ptr<utils::mbus::Msg>& msg,
                                               const cc_msg::StreamMeta& meta, const Json::Value& info);
    void EnableToRun(bool enable);
    bool isRunning() const { return runner_->IsRunning(); }
    std::string LogTag();
    std::string LogTag(const char* name) const { return MakeLogTag(name, stream_); }
    static std::string LogTag(const char* name, const utils::StreamId& stream) { return MakeLogTag(name, stream); }
    void GenerateJsonEvent(boost::string_view type, boost::string_view subtype, int64_t timeMs,
                           const Json::Value& data);
    std::shared_ptr<OutFrameStream> AcquireOutFrameStreamByName(const std::string& name);
    void ResetVideoClient();
    FrameRunner& Runner() { return *runner_; }

protected:
    const CoreSettings& Settings() const { return settings_; }
    // Ends the subscriptions and the frame thread. Every subclass calls it
    // first in its destructor: the thread calls the subclass's operations.
    void Shutdown();

private:
    // Ends the subscriptions, outside the processor lock: a handler running
    // meanwhile takes it, and the unsubscription waits for the handler.
    void Unsubscribe();
    bool UpdateParams(int width, int height, int csp) override;
    void Frame(void* picture, int64_t timeMs) override;
    std::string Tag() override { return LogTag(); }

    utils::StreamId stream_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    CoreAccess core_;
    boost::shared_ptr<cc_stream::MediaStreamClient> videoClient_;
    std::vector<utils::mbus::SbsId> subscriptions_;
    std::mutex tagMutex_;
    std::string logTag_;
    CoreSettings settings_;
    cc_stream::MediaStream* videoStream_ = nullptr;
    std::recursive_mutex lock_;
    std::unique_ptr<FrameRunner> runner_;
};

}  // namespace cc_vca
