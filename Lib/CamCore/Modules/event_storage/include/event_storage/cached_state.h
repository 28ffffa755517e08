// The cached detector state of the streams: when motion is reported for a
// stream, its state remembers the quality it was reported for and stays
// active for the cached period (the monotonic clock). Consumers such as the
// live preview ask whether a stream has had motion lately.
//
// Threading: every operation may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <cc_streams/stream_params.h>
#include <utils/entity_id.h>

namespace cc_eventsrc {

class CachedState {
public:
    // True when motion was reported for quality and its period has not passed.
    bool IsActive(StreamQuality quality) const;
    void Report(StreamQuality quality, int64_t activeUntilMs);

private:
    mutable std::mutex lock_;
    int32_t quality_ = 0;  // none
    int64_t activeUntil_ = 0;
};

class CachedStateManager {
public:
    static const unsigned kDefaultPeriodMs = 3000;

    void SetCachedPeriod(unsigned periodMs) { periodMs_ = periodMs; }
    unsigned GetCachedPeriod() const { return periodMs_; }
    // The state of a stream, made inactive on first request.
    std::shared_ptr<CachedState> GetState(const utils::StreamId& id);
    // Motion on a stream: its state is active for the cached period from now.
    void OnMotion(const utils::StreamId& id, StreamQuality quality);

private:
    std::atomic<unsigned> periodMs_{kDefaultPeriodMs};
    std::mutex lock_;
    std::map<utils::StreamId, std::shared_ptr<CachedState>> states_;
};

}  // namespace cc_eventsrc
