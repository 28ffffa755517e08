#include "cc_vca/processor_impl_base.h"

#include <cc_jsoncmd/cc_info_subscribe.h>
#include <cc_jsoncmd/json_cmd.h>
#include <cc_streams/media_stream.h>
#include <cc_streams/viewport.h>

#include "cc_vca/analytics_context.h"
#include "vca_log.h"

namespace cc_vca {

ProcessorImplBase::ProcessorImplBase(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                     const Json::Value& coreSettings, const CoreAccess& core)
    : stream_(stream), bus_(bus), core_(core) {
    const std::string tag = MakeLogTag("processor_impl_base", stream);
    VCA_LOG(Trace, "ProcessorImplBase", tag) << "Constructing...";
    settings_ = ReadCoreSettings(coreSettings, tag);
    for (const auto& o : settings_.outputs) VCA_LOG_T(Trace, tag) << "Found '" << o.first << "' output, " << o.second;
    if (settings_.outputs.empty()) VCA_LOG(Trace, "ProcessorImplBase", tag) << "No 'outputs' section found";
    runner_.reset(new FrameRunner(core_, settings_, *this));
}

ProcessorImplBase::~ProcessorImplBase() { Shutdown(); }

void ProcessorImplBase::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(tagMutex_);
        if (logTag_.empty()) logTag_ = MakeLogTag("processor_impl_base", stream_);
    }
    // The handlers are bound to this processor: they end first, a running
    // one finishing before the unsubscription returns.
    Unsubscribe();
    runner_->Stop();
}

std::string ProcessorImplBase::LogTag() {
    std::lock_guard<std::mutex> lock(tagMutex_);
    if (logTag_.empty()) logTag_ = MakeLogTag(ClassName(), stream_);
    return logTag_;
}

ModuleSettings ProcessorImplBase::GetSettings() {
    VCA_LOG_T(Error, LogTag()) << "This module does not support settings query";
    return ModuleSettings();
}

bool ProcessorImplBase::ResetSettings(const Json::Value&) {
    VCA_LOG_T(Warning, LogTag()) << "Reloading not supported";
    return false;
}

void ProcessorImplBase::ProcessRequest(const Json::Value&, Json::Value*) {}
bool ProcessorImplBase::ProcessRequestGetBool(const Json::Value&) { return true; }
bool ProcessorImplBase::ProcessRequestGetBinary(const Json::Value&, std::vector<uint8_t>*) { return true; }

bool ProcessorImplBase::Init() {
    const std::string tag = LogTag();
    VCA_LOG(Trace, "Init", tag) << "Initing...";
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (videoStream_) {
        VCA_LOG(Info, "Init", tag) << "Already initialized";
        return true;
    }
    videoStream_ = SelectVideoStream(core_, StreamIndex(), settings_.streamType, settings_.minInputWidth,
                                     settings_.minInputHeight);
    if (!videoStream_) {
        VCA_LOG(Error, "Init", tag) << "GetVideoStream error!";
        return false;
    }
    videoClient_ = videoStream_->AddClient();
    if (bus_) {
        // In the group that never refuses: a camera's "on" lost to a full
        // queue would leave the processor idle for good.
        subscriptions_.push_back(cc_msg::SubscribeStreamConnState(
            bus_, AnalyticsConnStateAddr(),
            [this](const boost::shared_ptr<utils::mbus::Msg>& m, const cc_msg::StreamMeta& meta, bool connected) {
                return OnStreamConnInfoMsg(m, meta, connected);
            },
            stream_, videoStream_->GetStreamQuality(), true));
        subscriptions_.push_back(cc_msg::SubscribeDeviceInfo(
            bus_, kAnalyticsCtx,
            [this](const boost::shared_ptr<utils::mbus::Msg>& m, const cc_msg::StreamMeta& meta,
                   const Json::Value& info) { return OnDeviceInfoMsg(m, meta, info); },
            stream_, true));
    }
    const cc_stream::VideoParams p = videoStream_->GetVideoParams();
    VCA_LOG(Trace, "Init", tag) << "Success! VideoStream address=" << static_cast<const void*>(videoStream_)
                                << ", width=" << p.width << ", height=" << p.height
                                << ", q=" << videoStream_->GetStreamQualityString();
    return true;
}

utils::mbus::HandlerResult ProcessorImplBase::OnStreamConnInfoMsg(const boost::shared_ptr<utils::mbus::Msg>&,
                                                                  const cc_msg::StreamMeta&, bool connected) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A message dispatched before StopAndDeinit ended the subscription.
    if (!videoStream_) return utils::mbus::kKeepSubscription;
    VCA_LOG(Debug, "OnStreamConnInfoMsg", LogTag()) << "quality=" << videoStream_->GetStreamQualityString();
    if (connected) {
        if (!Start()) VCA_LOG(Error, "OnStreamConnInfoMsg", LogTag()) << "Failed to start";
    } else {
        Stop();
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult ProcessorImplBase::OnDeviceInfoMsg(const boost::shared_ptr<utils::mbus::Msg>&,
                                                              const cc_msg::StreamMeta&, const Json::Value&) {
    VCA_LOG(Trace, "OnDeviceInfoMsg", LogTag());
    OnEventCameraParamsChangedImpl();
    return utils::mbus::kKeepSubscription;
}

cc_stream::MediaStream* ProcessorImplBase::GetVideoStream() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return videoStream_;
}

bool ProcessorImplBase::Start() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!videoStream_) return false;
    return runner_->Start(videoStream_);
}

void ProcessorImplBase::Stop() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    runner_->Stop();
}

void ProcessorImplBase::Unsubscribe() {
    for (auto it = subscriptions_.rbegin(); it != subscriptions_.rend(); ++it) it->Unsubscribe();
    subscriptions_.clear();
}

void ProcessorImplBase::BeginStop() {
    // No handler starts the run again once the subscriptions are gone.
    Unsubscribe();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    runner_->RequestStop();
}

void ProcessorImplBase::StopAndDeinit() {
    VCA_LOG(Trace, "StopAndDeinit", LogTag()) << "Stopping...";
    Unsubscribe();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    runner_->Stop();
    if (videoStream_) {
        videoClient_.reset();
        videoStream_ = nullptr;
    }
    VCA_LOG(Trace, "StopAndDeinit", LogTag()) << "Stopped";
}

void ProcessorImplBase::EnableToRun(bool enable) {
    VCA_LOG(Debug, "EnableToRun", LogTag()) << (enable ? "true" : "false");
    std::lock_guard<std::recursive_mutex> lock(lock_);
    runner_->EnableToRun(enable);
}

bool ProcessorImplBase::UpdateParams(int, int, int) {
    if (OnReadyToStart()) return true;
    VCA_LOG_T(Error, LogTag()) << "Failed to start implementation";
    return false;
}

void ProcessorImplBase::Frame(void* picture, int64_t timeMs) { OnNewFrame(picture, timeMs); }

void ProcessorImplBase::GenerateJsonEvent(boost::string_view type, boost::string_view subtype, int64_t timeMs,
                                          const Json::Value& data) {
    if (!bus_) return;
    const cc_msg::StreamMeta meta(stream_, boost::none, false);
    boost::optional<int64_t> t;
    if (timeMs != 0) t = timeMs;
    bus_->Post(cc_msg::MakeCloudFmtMsgLegacy(std::string(type), std::string(subtype), meta, t, std::string(), data),
               utils::mbus::MsgParams());
}

std::shared_ptr<OutFrameStream> ProcessorImplBase::AcquireOutFrameStreamByName(const std::string& name) {
    auto it = settings_.outputs.find(name);
    if (it == settings_.outputs.end() || !core_.acquireOut) return nullptr;
    return core_.acquireOut(it->second, STREAM_QUALITY_HIGH);
}

void ProcessorImplBase::ResetVideoClient() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    videoClient_.reset();
}

}  // namespace cc_vca
