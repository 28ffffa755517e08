#include "event_storage/event_source_manager.h"

#include "bus_context.h"

#include <sstream>
#include <stdexcept>

#include <cc_jsoncmd/CcMessages.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/msgbus.h>

#define EVS_LOG(sev, tag, op) ORV_LOG(ccdll_events, ::orvlog::sev) << "<" << (tag) << "> " << (op) << ": "

namespace cc_eventsrc {

// ---------------------------------------------------------------- wrapper

EventSourceWrapper::EventSourceWrapper(const SourceWrapperParams& params)
    : bus_(params.bus), id_(params.id), device_(params.device), source_(params.source) {
    if (params.channels.empty()) throw std::runtime_error("empty channels");
    if (!params.bus || !params.source) throw std::runtime_error("invalid args");
    if (!device_.IsValid()) {
        AddStreamChannel(params.channels.begin()->first, "*", params);
    } else {
        for (const auto& ch : params.channels) AddStreamChannel(ch.first, ch.second.channel, params);
        handlers_["device"] = std::make_shared<DeviceChHandler>(bus_, device_);
    }
}

EventSourceWrapper::~EventSourceWrapper() {
    if (started_) {
        started_ = false;
        source_->Stop();
    }
}

void EventSourceWrapper::AddStreamChannel(const utils::StreamId& stream, const std::string& key,
                                          const SourceWrapperParams& params) {
    std::shared_ptr<AtomicBool>& flag = controls_[stream];
    if (!flag) flag = std::make_shared<AtomicBool>(false);
    StreamChHandler::Params p;
    p.enabled = flag;
    p.throttle = params.throttle;
    if (params.motionCache) p.motionQuality = STREAM_QUALITY_HIGH;
    handlers_[key] = std::make_shared<StreamChHandler>(bus_, stream, p);
}

void EventSourceWrapper::EnableChannel(const utils::StreamId& stream) {
    auto it = controls_.find(stream);
    if (it == controls_.end()) return;
    if (it->second->exchange(true)) return;
    if (!started_) {
        try {
            const bool multi = device_.IsValid();
            source_->Start([this, multi](device_db::event::Event& e) { Route(e, multi); });
        } catch (...) {
            it->second->store(false);
            throw;
        }
        started_ = true;
    }
    ++enabledCount_;
}

void EventSourceWrapper::DisableChannel(const utils::StreamId& stream) {
    auto it = controls_.find(stream);
    if (it == controls_.end()) return;
    if (!it->second->exchange(false)) return;
    if (--enabledCount_ <= 0 && started_) {
        enabledCount_ = 0;
        started_ = false;
        source_->Stop();
    }
}

void EventSourceWrapper::Route(device_db::event::Event& event, bool multi) {
    if (orv_log_logger__ccdll_events().HasSink(::orvlog::Trace)) {
        // Pictures travel inside the data: a trace shows its beginning only.
        std::string data = event.data.toStyledString();
        if (data.size() > 512) data = data.substr(0, 512) + "... (" + std::to_string(data.size()) + " bytes)";
        EVS_LOG(Trace, "src", multi ? "HandleMultiChannel" : "HandleSingleChannel")
            << "id: " << id_ << " type: " << event.type << " ch: " << event.channel << " data: " << data;
    }
    auto it = handlers_.find(multi ? event.channel : std::string("*"));
    if (it != handlers_.end()) it->second->Handle(event);
}

// ---------------------------------------------------------------- manager

const char* const EventSourceManager::kCtxName = "EventSourceCtx";
const char* const EventSourceManager::kSyncSourceCmd = "sync_source";

EventSourceManager::EventSourceManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : bus_(bus) {
    if (!bus_) throw std::runtime_error("EventSourceManager() invalid args");
    using utils::mbus::SbsParams;
    const utils::StreamId any;
    std::vector<SbsParams> sbs;
    auto add = [&](const char* cmd, utils::mbus::HandlerResult (EventSourceManager::*h)(
                                        const boost::shared_ptr<utils::mbus::Msg>&)) {
        sbs.emplace_back(cc_msg::event_source::GetSbs(cmd, any), kCtxName,
                         [this, h](const boost::shared_ptr<utils::mbus::Msg>& m) { return (this->*h)(m); }, 0);
    };
    add("start", &EventSourceManager::HandleStart);
    add("stop", &EventSourceManager::HandleStop);
    add("enable", &EventSourceManager::HandleEnable);
    add("disable", &EventSourceManager::HandleEnable);
    add(kSyncSourceCmd, &EventSourceManager::HandleSyncSource);
    detail::SubscribeOnOwnContext(*bus_, kCtxName, sbs, "eventsourcectrl", &sbs_);
}

EventSourceManager::~EventSourceManager() {
    sbs_.clear();
    bus_->RemoveContext(kCtxName, true);
    utils::LockGuard<utils::ThreadMutex> lock(mutex_);
    states_.clear();
}

std::shared_ptr<EventSourceManager::SourceState> EventSourceManager::FindState(const utils::StreamId& stream,
                                                                               bool create) {
    auto it = states_.find(stream);
    if (it != states_.end()) return it->second;
    if (!create) return nullptr;
    auto s = std::make_shared<SourceState>();
    s->stream = stream;
    states_[stream] = s;
    return s;
}

bool EventSourceManager::AddState(const utils::StreamId& stream, bool enabled) {
    utils::LockGuard<utils::ThreadMutex> lock(mutex_);
    if (states_.count(stream)) return false;
    FindState(stream, true)->enabled = enabled;
    EVS_LOG(Debug, "mgr", "AddState") << stream << ", enabled: " << enabled;
    return true;
}

void EventSourceManager::AddSource(const boost::shared_ptr<device_db::event::Source>& source,
                                   const SourceOutParams& params) {
    auto wrapper = std::make_shared<EventSourceWrapper>(SourceWrapperParams(source, bus_, params));
    {
        utils::LockGuard<utils::ThreadMutex> lock(mutex_);
        for (const auto& ch : params.channels) {
            std::shared_ptr<SourceState> s = FindState(ch.first, true);
            if (s->wrapper) {
                std::shared_ptr<EventSourceWrapper> old;
                old.swap(s->wrapper);
                try {
                    old->DisableChannel(ch.first);
                } catch (const std::exception& e) {
                    EVS_LOG(Error, "mgr", "AddSource") << ch.first << ", exception: " << e.what();
                }
            }
        }
        for (const auto& ch : params.channels) FindState(ch.first, true)->wrapper = wrapper;
    }
    for (const auto& ch : params.channels)
        bus_->Post(cc_msg::event_source::GetMsgType(kSyncSourceCmd, ch.first), utils::mbus::MsgParams());
}

utils::mbus::HandlerResult EventSourceManager::HandleStart(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const utils::StreamId stream = cc_msg::GetStreamMeta(msg).id;
    EVS_LOG(Debug, "mgr", "HandleStart") << stream;
    if (!stream.IsValid()) return utils::mbus::kKeepSubscription;
    try {
        utils::LockGuard<utils::ThreadMutex> lock(mutex_);
        if (std::shared_ptr<SourceState> s = FindState(stream, false)) {
            ++s->clients;
            if (s->wrapper && s->enabled) s->wrapper->EnableChannel(stream);
        }
    } catch (const std::exception& e) {
        EVS_LOG(Error, "mgr", "HandleStart") << stream << ", exception: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult EventSourceManager::HandleStop(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const utils::StreamId stream = cc_msg::GetStreamMeta(msg).id;
    EVS_LOG(Debug, "mgr", "HandleStop") << stream;
    if (!stream.IsValid()) return utils::mbus::kKeepSubscription;
    try {
        utils::LockGuard<utils::ThreadMutex> lock(mutex_);
        std::shared_ptr<SourceState> s = FindState(stream, false);
        if (s && s->clients > 0 && --s->clients == 0 && s->wrapper) s->wrapper->DisableChannel(stream);
    } catch (const std::exception& e) {
        EVS_LOG(Error, "mgr", "HandleStop") << stream << ", exception: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult EventSourceManager::HandleEnable(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const utils::StreamId stream = cc_msg::GetStreamMeta(msg).id;
    const bool enable = msg->GetType().find("enable") != boost::string_view::npos &&
                        msg->GetType().find("disable") == boost::string_view::npos;
    EVS_LOG(Debug, "mgr", "HandleEnable") << stream << ", enable: " << enable;
    if (!stream.IsValid()) return utils::mbus::kKeepSubscription;
    try {
        utils::LockGuard<utils::ThreadMutex> lock(mutex_);
        if (std::shared_ptr<SourceState> s = FindState(stream, false)) {
            s->enabled = enable;
            if (!enable && s->wrapper) s->wrapper->DisableChannel(stream);
            if (enable && s->clients > 0 && s->wrapper) s->wrapper->EnableChannel(stream);
        }
    } catch (const std::exception& e) {
        EVS_LOG(Error, "mgr", "HandleEnable") << stream << ", exception: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult EventSourceManager::HandleSyncSource(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const utils::StreamId stream = cc_msg::GetStreamMeta(msg).id;
    EVS_LOG(Debug, "mgr", "HandleSyncSource") << stream;
    if (!stream.IsValid()) return utils::mbus::kKeepSubscription;
    try {
        utils::LockGuard<utils::ThreadMutex> lock(mutex_);
        std::shared_ptr<SourceState> s = FindState(stream, false);
        if (s && s->clients > 0 && s->wrapper && s->enabled) s->wrapper->EnableChannel(stream);
    } catch (const std::exception& e) {
        EVS_LOG(Error, "mgr", "HandleSyncSource") << stream << ", exception: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

}  // namespace cc_eventsrc
