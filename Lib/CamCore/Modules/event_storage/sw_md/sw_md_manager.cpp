#include "event_storage/sw_md_manager.h"

#include <sstream>
#include <stdexcept>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_jsoncmd/cc_info_subscribe.h>
#include <cc_streams/media_stream.h>
#include <detectors/motion_detectors_yuv.h>
#include <device_db/event.h>
#include <orvlog/logger.h>
#include <utils/async_task.h>
#include <utils/legacy/thread.h>
#include <utils/time.h>

#include "event_storage/ch_handler.h"
#include "../src/bus_context.h"

ORV_LOG_DEFINE_LOGGER(ccdll_events_sw)

#define SWMD_LOG(sev, op) ORV_LOG(ccdll_events_sw, ::orvlog::sev) << "<md_mgr> " << (op) << ": "

namespace cc_sw_eventsrc {

namespace {

const char* QualityText(const boost::optional<StreamQuality>& q) {
    if (!q) return "--";
    switch (*q) {
        case STREAM_QUALITY_HIGH: return "1";
        case STREAM_QUALITY_MEDIUM: return "2";
        case STREAM_QUALITY_LOW: return "4";
    }
    return "?";
}

const char* const kRetryCmd = "sw.retry";

}  // namespace

// ---------------------------------------------------------------- wrapper

MdWrapper::MdWrapper(const MdSessionParams& params) {
    if (params.settings.type == 0)
        detector_.reset(new CMotionDetectorPlanarYUV_CV);
    else if (params.settings.type == 1)
        detector_.reset(new CMotionDetectorPlanarYUV);
    else
        throw std::runtime_error("invalid md type");
    if (!detector_->CreateAndRun(params)) {
        detector_->Destroy();
        detector_.reset();
        throw std::runtime_error("failed to start md");
    }
}

MdWrapper::~MdWrapper() {
    if (detector_) detector_->Destroy();
}

void MdWrapper::Update(const SourceSettings& settings) { detector_->Reset(settings); }

bool MdWrapper::PackDetectionData(CDataPacketBase* packet, int64_t& lastTime) {
    return detector_->PackDetectionData(packet, lastTime);
}

bool MdWrapper::GetDetectionData(int64_t& lastTime, unsigned& columns, unsigned& rows, std::vector<uint8_t>& bits) {
    return detector_->GetDetectionData(lastTime, columns, rows, bits);
}

// ---------------------------------------------------------------- controller

class MotionDetectorManager::Controller {
public:
    Controller(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const MdSessionParams& params,
               const Streams& streams, std::shared_ptr<std::pair<int, int>> retry)
        : bus_(bus), params_(params), streams_(streams), retry_(std::move(retry)) {}
    ~Controller() {
        sbs_.clear();
        timer_.reset();
        Stop();
    }

    void Subscribe() {
        const utils::StreamId stream = params_.streamId;
        utils::mbus::SbsParams info(cc_msg::MakeStreamInfoSbs(stream, boost::none, false), kContextName,
                                    [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return OnStreamInfo(m); },
                                    0);
        sbs_.push_back(bus_->Subscribe(info, true));
        sbs_.push_back(cc_msg::SubscribeStreamConnState(
            bus_, kContextName,
            [this](const boost::shared_ptr<utils::mbus::Msg>&, const cc_msg::StreamMeta& meta, bool connected) {
                return OnConnState(meta, connected);
            },
            stream, STREAM_QUALITY_HIGH, true));
    }

    utils::mbus::HandlerResult OnConnState(const cc_msg::StreamMeta& meta, bool connected) {
        if (!meta.IsValid() || !meta.quality || meta.preview || *meta.quality != STREAM_QUALITY_HIGH) return utils::mbus::kKeepSubscription;
        online_ = connected;
        if (!connected) {
            Stop();
            return utils::mbus::kKeepSubscription;
        }
        TryStartNearest("Start");
        return utils::mbus::kKeepSubscription;
    }

    // Called on the context thread by the retry command.
    void Retry() {
        if (online_ && !HasWrapper()) TryStartNearest("Retry");
    }

    utils::mbus::HandlerResult OnStreamInfo(const boost::shared_ptr<utils::mbus::Msg>& m) {
        if (!online_) return utils::mbus::kKeepSubscription;
        const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(m);
        if (!meta.IsValid() || !meta.quality || meta.preview) return utils::mbus::kKeepSubscription;
        const Json::Value& data = m->GetJsonData();
        const Json::Value id = data.isObject() ? data["id"] : Json::Value();
        if (!id.isString()) return utils::mbus::kKeepSubscription;
        const std::string text = id.asString();
        if (text.size() < 6 || text.compare(text.size() - 6, 6, "vparam") != 0) return utils::mbus::kKeepSubscription;
        cc_stream::MediaStream* nearest = Nearest();
        if (!nearest) {
            SWMD_LOG(Error, "Restart") << params_.streamId << ": failed to get nearest stream";
            return utils::mbus::kKeepSubscription;
        }
        const StreamQuality q = nearest->GetStreamQuality();
        SWMD_LOG(Debug, "Restart") << params_.streamId << ": curr : " << QualityText(quality_)
                                   << " nearest: " << int(q);
        if (!running_) {
            Start(q);
        } else if (!quality_ || int(*quality_) < int(q)) {
            Stop();
            Start(q);
        }
        return utils::mbus::kKeepSubscription;
    }

    void Start(StreamQuality q) {
        SWMD_LOG(Debug, "Start") << params_.streamId << ": quality: " << int(q);
        if (HasWrapper()) {
            SWMD_LOG(Warning, "Start") << params_.streamId << ": ignored start with quality: " << int(q);
            return;
        }
        MdSessionParams p = params_;
        p.reader = streams_.rawReader ? streams_.rawReader(cc_stream::StreamKey(p.streamId, q, false)) : nullptr;
        if (!p.reader) throw std::runtime_error("failed to get reader for quality: " + std::to_string(int(q)));
        std::shared_ptr<cc_eventsrc::StreamChHandler> handler = cc_eventsrc::MakeHandler(bus_, p.streamId, q);
        const utils::StreamId stream = p.streamId;
        p.callback = [handler, stream, q] {
            device_db::event::Event e("motion", utils::GetLocalTimeInMs());
            handler->Handle(e);
            SWMD_LOG(Debug, "HandleMotion") << stream << ": quality: " << int(q);
        };
        std::unique_ptr<MdWrapper> made(new MdWrapper(p));
        {
            // The quality goes with the wrapper: readers of detection data
            // (other threads) check both under the lock.
            CMutexLocker lock(&mutex_);
            wrapper_ = std::move(made);
            quality_ = q;
        }
        running_ = true;
        retryMs_ = 0;
    }

    void Stop() {
        SWMD_LOG(Debug, "Stop") << params_.streamId;
        running_ = false;
        std::unique_ptr<MdWrapper> gone;
        {
            CMutexLocker lock(&mutex_);
            gone.swap(wrapper_);
            quality_ = boost::none;
        }
    }

    void Update(const SourceSettings& settings) {
        {
            CMutexLocker lock(&mutex_);
            if (wrapper_) wrapper_->Update(settings);
        }
        params_.settings = settings;
    }

    template <class F>
    bool WithWrapper(StreamQuality q, F f) {
        CMutexLocker lock(&mutex_);
        if (!wrapper_ || !quality_ || *quality_ != q) return false;
        return f(*wrapper_);
    }

private:
    bool HasWrapper() {
        CMutexLocker lock(&mutex_);
        return bool(wrapper_);
    }

    cc_stream::MediaStream* Nearest() {
        return streams_.nearest ? streams_.nearest(params_.streamId, cc_stream::Size{320, 240}) : nullptr;
    }

    void TryStartNearest(const char* op) {
        cc_stream::MediaStream* nearest = Nearest();
        std::string failure;
        if (!nearest) {
            SWMD_LOG(Error, op) << params_.streamId << ": failed to get nearest stream";
            failure = "no stream";
        } else {
            try {
                Start(nearest->GetStreamQuality());
                return;
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        // The stream may have no decoder yet: try again while it stays connected.
        retryMs_ = retryMs_ == 0 ? retry_->first : std::min(retryMs_ * 2, retry_->second);
        SWMD_LOG(Error, op) << params_.streamId << ": failed to start the detector (" << failure << "), retry in "
                            << retryMs_ << " ms";
        const std::string type = cc_msg::event_source::GetMsgType(kRetryCmd, params_.streamId);
        boost::shared_ptr<utils::mbus::MsgBus> bus = bus_;
        timer_ = utils::StartAsyncTimer(unsigned(retryMs_), 0, [bus, type](unsigned*) {
            bus->Post(type, utils::mbus::MsgParams());
            return false;
        });
    }

    utils::ThreadMutex mutex_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    MdSessionParams params_;
    Streams streams_;
    std::shared_ptr<std::pair<int, int>> retry_;
    std::atomic<bool> running_{false};
    bool online_ = false;
    boost::optional<StreamQuality> quality_;  // written on the context thread under mutex_
    std::unique_ptr<MdWrapper> wrapper_;
    std::vector<utils::mbus::SbsId> sbs_;
    boost::shared_ptr<utils::AsyncTimerCtl> timer_;
    int retryMs_ = 0;
};

// ---------------------------------------------------------------- manager

const char* const MotionDetectorManager::kContextName = "SwMdMgr";

MotionDetectorManager::MotionDetectorManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, Streams streams)
    : bus_(bus), streams_(std::move(streams)) {
    if (!bus_) throw std::runtime_error("MotionDetectorManager: no bus");
    cc_eventsrc::detail::SubscribeOnOwnContext(*bus_, kContextName, Subscriptions(), "mdmgr", &sbs_);
}

std::vector<utils::mbus::SbsParams> MotionDetectorManager::Subscriptions() {
    const utils::StreamId any;
    std::vector<utils::mbus::SbsParams> sbs;
    auto add = [&](const char* cmd, utils::mbus::HandlerResult (MotionDetectorManager::*h)(
                                        const boost::shared_ptr<utils::mbus::Msg>&)) {
        sbs.emplace_back(cc_msg::event_source::GetSbs(cmd, any), kContextName,
                         [this, h](const boost::shared_ptr<utils::mbus::Msg>& m) { return (this->*h)(m); }, 0);
    };
    add("sw.start", &MotionDetectorManager::HandleStart);
    add("sw.stop", &MotionDetectorManager::HandleStop);
    add("update", &MotionDetectorManager::HandleUpdate);
    sbs.emplace_back(
        cc_msg::event_source::GetSbs(kRetryCmd, any), kContextName,
        [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
            const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(m);
            std::shared_ptr<Controller> c;
            {
                CMutexLocker lock(&detectorMutex_);
                auto it = controllers_.find(meta.id);
                if (it != controllers_.end()) c = it->second;
            }
            if (c) c->Retry();
            return utils::mbus::HandlerResult(0);
        },
        0);
    return sbs;
}

void MotionDetectorManager::Resume() {
    if (!sbs_.empty()) return;
    const utils::mbus::Result r = bus_->Subscribe(Subscriptions(), &sbs_, true);
    if (!r) SWMD_LOG(Error, "Resume") << "failed to subscribe on mdmgr messages: " << r;
}

MotionDetectorManager::~MotionDetectorManager() {
    sbs_.clear();
    std::map<utils::StreamId, std::shared_ptr<Controller>> gone;
    {
        CMutexLocker lock(&detectorMutex_);
        gone.swap(controllers_);
    }
    gone.clear();
    bus_->RemoveContext(kContextName, true);
}

void MotionDetectorManager::SetRetryDelays(int firstMs, int maxMs) { *retry_ = {firstMs, maxMs}; }

SourceSettings MotionDetectorManager::GetSettings(const utils::StreamId& stream) const {
    CMutexLocker lock(&settingsMutex_);
    auto it = settings_.find(stream);
    return it == settings_.end() ? SourceSettings() : it->second;
}

void MotionDetectorManager::SetSettings(const utils::StreamId& stream, const SourceSettings& settings) {
    bool changed = false;
    {
        CMutexLocker lock(&settingsMutex_);
        auto it = settings_.find(stream);
        const SourceSettings old = it == settings_.end() ? SourceSettings() : it->second;
        changed = old != settings;
        settings_[stream] = settings;
    }
    if (changed)
        bus_->Post(utils::mbus::MakeMsg(cc_msg::event_source::GetMsgType("update", stream), Json::Value(),
                                        utils::mbus::MsgParams()),
                   utils::mbus::MsgParams());
}

bool MotionDetectorManager::HasSwDetector(const utils::StreamId& stream) const {
    CMutexLocker lock(&detectorMutex_);
    return controllers_.count(stream) != 0;
}

bool MotionDetectorManager::PackDetectionData(const utils::StreamId& stream, StreamQuality quality,
                                              CDataPacketBase* packet, int64_t& lastTime) {
    CMutexLocker lock(&detectorMutex_);
    auto it = controllers_.find(stream);
    if (it == controllers_.end()) return false;
    return it->second->WithWrapper(quality, [&](MdWrapper& w) { return w.PackDetectionData(packet, lastTime); });
}

bool MotionDetectorManager::GetDetectionData(const utils::StreamId& stream, StreamQuality quality, int64_t& lastTime,
                                             unsigned& columns, unsigned& rows, std::vector<uint8_t>& bits) {
    CMutexLocker lock(&detectorMutex_);
    auto it = controllers_.find(stream);
    if (it == controllers_.end()) return false;
    return it->second->WithWrapper(
        quality, [&](MdWrapper& w) { return w.GetDetectionData(lastTime, columns, rows, bits); });
}

void MotionDetectorManager::StopAndDeleteDetectors() {
    sbs_.clear();
    std::map<utils::StreamId, std::shared_ptr<Controller>> gone;
    {
        CMutexLocker lock(&detectorMutex_);
        gone.swap(controllers_);
    }
    gone.clear();
    SWMD_LOG(Debug, "StopAndDeleteDetectors") << ": finished";
}

void MotionDetectorManager::ApplyUpdate(const utils::StreamId& stream, const Json::Value& data) {
    if (!data.isObject()) return;
    const bool hasS = data.isMember("sensitivity") && data["sensitivity"].isIntegral();
    const bool hasR = data.isMember("recordEnabled") && data["recordEnabled"].isBool();
    if (!hasS && !hasR) return;
    CMutexLocker lock(&settingsMutex_);
    SourceSettings& s = settings_[stream];
    if (hasS) {
        const Json::Value& v = data["sensitivity"];
        const uint64_t sensitivity = v.isUInt64() ? v.asUInt64() : 0;
        s.level = sensitivity > 100 ? 0 : uint32_t(100 - sensitivity);
    }
    if (hasR) s.recordEnabled = data["recordEnabled"].asBool();
}

utils::mbus::HandlerResult MotionDetectorManager::HandleStart(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const utils::StreamId stream = cc_msg::GetStreamMeta(msg).id;
    SWMD_LOG(Debug, "HandleStart") << stream;
    if (!stream.IsValid()) return utils::mbus::kKeepSubscription;
    CMutexLocker lock(&detectorMutex_);
    if (controllers_.count(stream)) return utils::mbus::kKeepSubscription;
    MdSessionParams p;
    p.streamId = stream;
    p.settings = GetSettings(stream);
    p.zoneManager = &zones_;
    auto c = std::make_shared<Controller>(bus_, p, streams_, retry_);
    c->Subscribe();
    controllers_[stream] = c;
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult MotionDetectorManager::HandleStop(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const utils::StreamId stream = cc_msg::GetStreamMeta(msg).id;
    SWMD_LOG(Debug, "HandleStop") << stream;
    if (!stream.IsValid()) return utils::mbus::kKeepSubscription;
    std::shared_ptr<Controller> gone;
    {
        CMutexLocker lock(&detectorMutex_);
        auto it = controllers_.find(stream);
        if (it == controllers_.end()) return utils::mbus::kKeepSubscription;
        gone = it->second;
        controllers_.erase(it);
    }
    gone.reset();
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult MotionDetectorManager::HandleUpdate(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const utils::StreamId stream = cc_msg::GetStreamMeta(msg).id;
    SWMD_LOG(Debug, "HandleUpdate") << stream;
    if (!stream.IsValid()) return utils::mbus::kKeepSubscription;
    ApplyUpdate(stream, msg->GetJsonData());
    CMutexLocker lock(&detectorMutex_);
    auto it = controllers_.find(stream);
    if (it == controllers_.end()) return utils::mbus::kKeepSubscription;
    const SourceSettings s = GetSettings(stream);
    SWMD_LOG(Debug, "Update") << stream;
    it->second->Update(s);
    return utils::mbus::kKeepSubscription;
}

}  // namespace cc_sw_eventsrc
