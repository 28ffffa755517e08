// The cached detector state of the streams. Stream handlers post a motion
// update ("orv.ctrl.event_src.mdcache_upd.s#<n>[.q#<letter>]") when motion
// is reported; the stream's state is then active for one period (monotonic
// clock) at that quality. "orv.ctrl.event_src.mdcache_period" with an
// unsigned payload changes the period. Readers of live video ask whether a
// stream has had motion lately.
//
// Threading: the bus handlers run on the context "EventsCacherCtx"; GetState
// and IsActive may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <cc_streams/stream_params.h>
#include <utils/entity_id.h>
#include <utils/mbus/sbs_id.h>
#include <utils/mutex.h>

namespace utils {
namespace mbus {
class MsgBus;
class Msg;
}  // namespace mbus
}  // namespace utils

namespace cc_eventsrc {

class CachedState {
public:
    virtual ~CachedState() = default;
    // True when motion was reported for quality and its period has not passed.
    virtual bool IsActive(StreamQuality quality) const = 0;
};

class CachedStateManager {
public:
    static const char* const kCtxName;  // "EventsCacherCtx"

    // Throws std::runtime_error when the bus is missing or refuses.
    CachedStateManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, unsigned periodMs);
    ~CachedStateManager();

    // The stream's state, made inactive on first request; the same object
    // for the manager's whole life.
    std::shared_ptr<CachedState> GetState(const utils::StreamId& stream);
    // Motion on a stream: its state is active for one period from now.
    void UpdateState(const utils::StreamId& stream, StreamQuality quality);
    unsigned GetPeriod() const { return period_.load(); }

private:
    class StateImpl;
    std::shared_ptr<StateImpl> FindState(const utils::StreamId& stream);

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::atomic<unsigned> period_;
    utils::ThreadMutex mutex_;
    std::map<utils::StreamId, std::shared_ptr<StateImpl>> states_;
    std::vector<utils::mbus::SbsId> sbs_;
};

}  // namespace cc_eventsrc
