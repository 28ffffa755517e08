#include "cc_vca/module.h"

#include <cc_jsoncmd/cc_info_subscribe.h>
#include <cc_streams/media_stream.h>

#include "cc_vca/analytics_context.h"
#include "vca_log.h"

namespace cc_vca {

Module::Module(boost::shared_ptr<ProcessorWorkerBase> worker, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
               const ModuleSettings& settings, LiteFactoryFunc factory)
    : worker_(std::move(worker)), bus_(bus), settings_(settings), factory_(factory) {
    VCA_LOG(Trace, "Module", "Module") << worker_->StreamIndex() << " constructed";
}

Module::~Module() {
    for (auto it = subscriptions_.rbegin(); it != subscriptions_.rend(); ++it) it->Unsubscribe();
    subscriptions_.clear();
    VCA_LOG(Trace, "~Module", "Module") << worker_->StreamIndex();
}

ModuleSettings Module::GetSettings() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return settings_;
}

bool Module::Init() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!worker_->Init()) {
        VCA_LOG(Error, "Init", "Module") << "Unable to init worker for " << worker_->StreamIndex();
        return false;
    }
    cc_stream::MediaStream* stream = worker_->GetMediaStream();
    if (bus_ && stream) {
        subscriptions_.push_back(cc_msg::SubscribeStreamConnState(
            bus_, AnalyticsConnStateAddr(),
            [this](const boost::shared_ptr<utils::mbus::Msg>& m, const cc_msg::StreamMeta& meta, bool connected) {
                return OnStreamConnInfoMsg(m, meta, connected);
            },
            stream->GetStreamIndex(), stream->GetStreamQuality(), true));
        subscriptions_.push_back(cc_msg::SubscribeDeviceInfo(
            bus_, kAnalyticsCtx,
            [this](const boost::shared_ptr<utils::mbus::Msg>& m, const cc_msg::StreamMeta& meta,
                   const Json::Value& info) { return OnDeviceInfoMsg(m, meta, info); },
            stream->GetStreamIndex(), true));
    }
    return true;
}

void Module::StopAndDeinit() {
    for (auto it = subscriptions_.rbegin(); it != subscriptions_.rend(); ++it) it->Unsubscribe();
    subscriptions_.clear();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    worker_->StopAndDeinit();
}

bool Module::Swap(const boost::shared_ptr<ProcessorLiteBase>& processor) {
    worker_->Stop();
    worker_->SetProcessor(processor);
    return worker_->Start();
}

utils::mbus::HandlerResult Module::OnStreamConnInfoMsg(const boost::shared_ptr<utils::mbus::Msg>&,
                                                       const cc_msg::StreamMeta& meta, bool connected) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!worker_->IsInitialized()) return utils::mbus::kKeepSubscription;
    cc_stream::MediaStream* stream = worker_->GetMediaStream();
    if (!stream || meta.id != worker_->StreamIndex() || !meta.quality || *meta.quality != stream->GetStreamQuality())
        return utils::mbus::kKeepSubscription;
    VCA_LOG(Debug, "OnStreamConnInfoMsg", worker_->LogTag()) << "quality=" << stream->GetStreamQualityString();
    if (connected) {
        boost::shared_ptr<ProcessorLiteBase> p = CreateProcessor(settings_);
        if (!p) {
            VCA_LOG(Error, "OnStreamConnInfoMsg", worker_->LogTag()) << "Failed to create processor";
            return utils::mbus::kKeepSubscription;
        }
        if (!Swap(p)) VCA_LOG(Error, "OnStreamConnInfoMsg", worker_->LogTag()) << "Failed to start worker";
    } else {
        worker_->Stop();
        worker_->SetProcessor(nullptr);
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult Module::OnDeviceInfoMsg(const boost::shared_ptr<utils::mbus::Msg>&,
                                                   const cc_msg::StreamMeta& meta, const Json::Value&) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (worker_->IsInitialized() && worker_->StreamIndex() == meta.id)
        if (ProcessorLiteBase* p = worker_->GetProcessor()) p->OnDeviceInfoChanged();
    return utils::mbus::kKeepSubscription;
}

bool Module::ResetSettings(const Json::Value& streamSettings) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Kept only when the factory takes them: settings that make no
    // processor never replace working ones.
    ModuleSettings next = settings_;
    next.stream_config = streamSettings;
    if (!worker_->GetProcessor()) {
        boost::shared_ptr<ProcessorLiteBase> probe = CreateProcessor(next);
        if (!probe) {
            VCA_LOG(Error, "ResetSettings", worker_->LogTag()) << "Failed to create a processor";
            return false;
        }
        settings_ = next;
        VCA_LOG(Debug, "ResetSettings", worker_->LogTag()) << "Loaded new settings";
        return true;
    }
    boost::shared_ptr<ProcessorLiteBase> p = CreateProcessor(next);
    if (!p) {
        VCA_LOG(Error, "ResetSettings", worker_->LogTag()) << "Failed to create a processor";
        return false;
    }
    settings_ = next;
    if (!Swap(p)) {
        VCA_LOG(Error, "ResetSettings", worker_->LogTag()) << "Failed to start worker";
        return false;
    }
    VCA_LOG(Trace, "ResetSettings", worker_->LogTag()) << "Successfully reset settings";
    return true;
}

boost::shared_ptr<ProcessorLiteBase> Module::CreateProcessor(const ModuleSettings& settings) {
    try {
        if (factory_) return factory_(worker_->StreamIndex(), settings);
    } catch (const std::exception& e) {
        VCA_LOG(Error, "CreateProcessor", worker_->LogTag()) << "Failed to create processor: " << e.what();
    } catch (...) {
        VCA_LOG(Error, "CreateProcessor", worker_->LogTag()) << "Failed to create processor: unknown exception";
    }
    return nullptr;
}

ProcessorLiteBase* Module::GetProcessorUnlocked() {
    return worker_->IsInitialized() ? worker_->GetProcessor() : nullptr;
}

void Module::ProcessRequest(const Json::Value& request, Json::Value* reply) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (ProcessorLiteBase* p = GetProcessorUnlocked()) p->ProcessRequest(request, reply);
}

bool Module::ProcessRequestGetBool(const Json::Value& request) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ProcessorLiteBase* p = GetProcessorUnlocked();
    return p && p->ProcessRequestGetBool(request);
}

bool Module::ProcessRequestGetBinary(const Json::Value& request, std::vector<uint8_t>* output) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ProcessorLiteBase* p = GetProcessorUnlocked();
    return p && p->ProcessRequestGetBinary(request, output);
}

}  // namespace cc_vca
