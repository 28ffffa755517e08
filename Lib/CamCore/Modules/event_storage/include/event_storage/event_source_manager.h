// Event sources bound to camera streams.
//
// An EventSourceWrapper binds one device event source to the streams it
// serves: one stream handler per stream (under the key "*" for a one-camera
// source, under each stream's channel key for a recorder's source, plus the
// device handler under "device"). It starts the source when the first of its
// channels opens and stops it when the last closes, and routes each event by
// its channel key.
//
// The EventSourceManager owns the wrappers and opens a stream's channel while
// the stream has clients ("start" minus "stop" commands) and is switched on
// ("enable"/"disable"). Commands arrive on the bus as
// "orv.ctrl.event_src.<command>.s#<n>" and run on the context
// "EventSourceCtx". A source added for streams that another serves takes
// them over.
//
// Threading: the manager's lock is held around every change of its table and
// every call into a wrapper; the event delivery path never takes it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <device_db/event.h>
#include <utils/entity_id.h>
#include <utils/mbus/params.h>
#include <utils/mbus/sbs_id.h>
#include <utils/mutex.h>

#include "event_storage/ch_handler.h"

namespace cc_eventsrc {

struct ChOutParams {
    std::string channel;
};

struct SourceOutParams {
    std::string id;
    utils::EntityId device;  // unset for a one-camera source
    std::map<utils::StreamId, ChOutParams> channels;
};

struct SourceWrapperParams {
    SourceWrapperParams(const boost::shared_ptr<device_db::event::Source>& s,
                        const boost::shared_ptr<utils::mbus::MsgBus>& b, const SourceOutParams& out)
        : source(s), bus(b), id(out.id), device(out.device), channels(out.channels) {}

    boost::shared_ptr<device_db::event::Source> source;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::string id;
    utils::EntityId device;
    std::map<utils::StreamId, ChOutParams> channels;
    bool throttle = true;
    bool motionCache = true;
};

class EventSourceWrapper {
public:
    // Throws std::runtime_error "empty channels" or "invalid args".
    explicit EventSourceWrapper(const SourceWrapperParams& params);
    ~EventSourceWrapper();
    EventSourceWrapper(const EventSourceWrapper&) = delete;
    EventSourceWrapper& operator=(const EventSourceWrapper&) = delete;

    // Whatever the source's Start throws passes through; the channel stays closed.
    void EnableChannel(const utils::StreamId& stream);
    void DisableChannel(const utils::StreamId& stream);
    bool IsStarted() const { return started_; }

private:
    void AddStreamChannel(const utils::StreamId& stream, const std::string& key, const SourceWrapperParams& params);
    void Route(device_db::event::Event& event, bool multi);

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    bool started_ = false;
    int enabledCount_ = 0;
    std::string id_;
    utils::EntityId device_;
    std::unordered_map<std::string, std::shared_ptr<ChHandler>> handlers_;
    std::map<utils::StreamId, std::shared_ptr<AtomicBool>> controls_;
    boost::shared_ptr<device_db::event::Source> source_;
};

class EventSourceManager {
public:
    static const char* const kCtxName;        // "EventSourceCtx"
    static const char* const kSyncSourceCmd;  // "sync_source"

    // Throws std::runtime_error when the bus is missing or refuses.
    explicit EventSourceManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~EventSourceManager();

    // False when the stream has a state already.
    bool AddState(const utils::StreamId& stream, bool enabled);
    // Throws the wrapper's errors before anything changes.
    void AddSource(const boost::shared_ptr<device_db::event::Source>& source, const SourceOutParams& params);

private:
    struct SourceState {
        int clients = 0;
        bool enabled = false;
        utils::StreamId stream;
        std::shared_ptr<EventSourceWrapper> wrapper;
    };

    std::shared_ptr<SourceState> FindState(const utils::StreamId& stream, bool create);
    utils::mbus::HandlerResult HandleStart(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult HandleStop(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult HandleEnable(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult HandleSyncSource(const boost::shared_ptr<utils::mbus::Msg>& msg);

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    utils::ThreadMutex mutex_;
    std::unordered_map<utils::StreamId, std::shared_ptr<SourceState>> states_;
    std::vector<utils::mbus::SbsId> sbs_;
};

}  // namespace cc_eventsrc
