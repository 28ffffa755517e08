#include "event_storage/cached_state.h"

#include <utils/time.h>

namespace cc_eventsrc {

bool CachedState::IsActive(StreamQuality quality) const {
    std::lock_guard<std::mutex> lock(lock_);
    return quality_ == quality && utils::GetMonotonicTimeInMs() < activeUntil_;
}

void CachedState::Report(StreamQuality quality, int64_t activeUntilMs) {
    std::lock_guard<std::mutex> lock(lock_);
    quality_ = quality;
    activeUntil_ = activeUntilMs;
}

std::shared_ptr<CachedState> CachedStateManager::GetState(const utils::StreamId& id) {
    std::lock_guard<std::mutex> lock(lock_);
    std::shared_ptr<CachedState>& s = states_[id];
    if (!s) s = std::make_shared<CachedState>();
    return s;
}

void CachedStateManager::OnMotion(const utils::StreamId& id, StreamQuality quality) {
    GetState(id)->Report(quality, utils::GetMonotonicTimeInMs() + int64_t(periodMs_.load()));
}

}  // namespace cc_eventsrc
