// The event message accounter: where event messages of the bus become
// accounted events. Per subscription it stores the event (flag 1, which gives
// it a sequence position), records when its type was last seen for its
// camera in the statistics document (flag 2), and hands the event, in the
// cloud event layout, to every sender (flag 4).
//
// Threading: store subscriptions run on the context "AccounterStoreCtx", the
// others on "AccounterSendCtx"; senders are called one message at a time.
#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include <orvlog/logger.h>
#include <utils/entity_id.h>
#include <utils/mbus/sbs_id.h>

namespace utils {
class JsonPersistentStorage;
namespace mbus {
class MsgBus;
}
}  // namespace utils
namespace cc_event_storage {
class AbstractEventStorage;
}

ORV_LOG_DECLARE_LOGGER(msg_acc);

namespace cc_msg {

class MsgAccounter {
public:
    enum : unsigned { kStore = 1, kStatistics = 2, kSend = 4 };
    typedef boost::function<bool(const Json::Value& event, const utils::StreamId& stream)> Sender;

    // Null when its bus contexts cannot be made.
    static boost::shared_ptr<MsgAccounter> Create(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                  const boost::shared_ptr<cc_event_storage::AbstractEventStorage>& storage,
                                                  const boost::shared_ptr<utils::JsonPersistentStorage>& statistics);

    virtual ~MsgAccounter() = default;
    virtual void AddSender(const Sender& sender) = 0;
    // An invalid handle when no known flag is set or the bus refuses. The
    // subscription stays when the handle is dropped.
    virtual utils::mbus::SbsId Subscribe(const std::string& pattern, unsigned flags) = 0;
    virtual size_t SenderCount() const = 0;
};

// The accounted event of a message (cloud event layout), with its position.
Json::Value MakeAccountedEvent(const std::string& type, const Json::Value& data, long long seqNum,
                               const std::string& seqGen);

}  // namespace cc_msg
