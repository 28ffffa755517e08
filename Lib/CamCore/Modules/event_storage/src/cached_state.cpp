#include "event_storage/cached_state.h"

#include <sstream>
#include <stdexcept>

#include <cc_jsoncmd/CcMessages.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

#include "bus_context.h"
#include "event_storage/ch_handler.h"

#define CACHE_LOG(sev, op) ORV_LOG(ccdll_events, ::orvlog::sev) << "<cache> " << op << ": "

namespace cc_eventsrc {

class CachedStateManager::StateImpl : public CachedState {
public:
    bool IsActive(StreamQuality quality) const override {
        return quality_.load() == int32_t(quality) && utils::GetMonotonicTimeInMs() <= activeUntil_.load();
    }
    void Update(StreamQuality quality, int64_t until) {
        quality_.exchange(int32_t(quality));
        activeUntil_.store(until);
    }

private:
    std::atomic<int32_t> quality_{255};
    std::atomic<int64_t> activeUntil_{0};
};

const char* const CachedStateManager::kCtxName = "EventsCacherCtx";

CachedStateManager::CachedStateManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, unsigned periodMs)
    : bus_(bus), period_(periodMs) {
    if (!bus_) throw std::runtime_error("CachedStateManager() invalid args");
    std::vector<utils::mbus::SbsParams> sbs;
    sbs.emplace_back(cc_msg::event_source::GetSbs("mdcache_upd", utils::StreamId()), kCtxName,
                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                         const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(m);
                         if (meta.IsValid()) UpdateState(meta.id, meta.quality ? *meta.quality : STREAM_QUALITY_HIGH);
                         return utils::mbus::kKeepSubscription;
                     },
                     0);
    sbs.emplace_back(std::string("orv.ctrl.event_src.") + "mdcache_period", kCtxName,
                     [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                         const unsigned* p = m->GetData<unsigned>();
                         if (!p) {
                             CACHE_LOG(Error, "HandlePeriod") << "period is null";
                         } else if (*p == 0) {
                             CACHE_LOG(Error, "HandlePeriod") << "period is invalid: " << *p;
                         } else {
                             period_ = *p;
                             CACHE_LOG(Debug, "HandlePeriod") << "new period is: " << *p;
                         }
                         return utils::mbus::kKeepSubscription;
                     },
                     0);
    detail::SubscribeOnOwnContext(*bus_, kCtxName, sbs, "CachedStateManager", &sbs_);
}

CachedStateManager::~CachedStateManager() {
    sbs_.clear();
    bus_->RemoveContext(kCtxName, true);
}

std::shared_ptr<CachedStateManager::StateImpl> CachedStateManager::FindState(const utils::StreamId& stream) {
    utils::LockGuard<utils::ThreadMutex> lock(mutex_);
    std::shared_ptr<StateImpl>& s = states_[stream];
    if (!s) s = std::make_shared<StateImpl>();
    return s;
}

std::shared_ptr<CachedState> CachedStateManager::GetState(const utils::StreamId& stream) { return FindState(stream); }

void CachedStateManager::UpdateState(const utils::StreamId& stream, StreamQuality quality) {
    CACHE_LOG(Debug, "UpdateState") << "id: " << stream << ", q: " << int(quality);
    FindState(stream)->Update(quality, utils::GetMonotonicTimeInMs() + int64_t(period_.load()));
}

}  // namespace cc_eventsrc
