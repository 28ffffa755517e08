// Probing a device through candidate URL schemes: for each scheme in turn a
// temporary device service is made from the registration settings and asked
// to probe; its answer goes to the caller's callback, which says whether to
// go on. Probing ends when the callback says stop, when every scheme has been
// tried (error 6) or when the overall time-out fires (error 5).
//
// Threads: Create may run on any thread; it only subscribes and posts. Every
// step (making services, probe calls, callback calls) runs on the reply
// context's one thread, one message at a time. The forward-reply callback
// may be called on any thread and only posts. The bus handler holds the
// controller only while it runs; the destructor removes the subscription
// first, then stops the services the controller made, so no callback runs
// once it has returned (unless it runs on the reply context itself, where
// no handler of this controller can be running). IsDone may be read from any
// thread.
//
// SyncProbeCtl turns the callbacks into items of a bounded queue that a
// waiting caller drains with the queue's blocking pop.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <json/value.h>

#include "cc_cdi/types.h"
#include "utils/mbus/addr.h"
#include "utils/mbus/params.h"
#include "utils/mbus/sbs_id.h"
#include "utils/property_map.h"
#include "utils/threadsafe_queue.h"

namespace utils {
namespace mbus {
class MsgBus;
class Msg;
}  // namespace mbus
}  // namespace utils

namespace cc_cdi {

class ProbeCtl : public boost::enable_shared_from_this<ProbeCtl> {
public:
    // (scheme, the service's answer or null, error): true goes on probing.
    typedef boost::function<bool(const std::string&, const Json::Value&, Error)> ResultCallback;

    // The payload of the controller's reply messages.
    struct Reply {
        boost::weak_ptr<const ProbeCtl> sender;
        Json::Value result;
        Error error = kErrorNone;
    };

    // Empty when the parameters are not an object, the scheme list is empty,
    // or the bus refuses the subscription or the time-out post. A reply
    // address without a context makes the controller use "ProbeCtlCtx".
    // timeoutMs 0: no time-out. Probing starts by itself.
    static boost::shared_ptr<ProbeCtl> Create(const Json::Value& params,
                                              const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                              const std::vector<std::string>& schemes, const ResultCallback& callback,
                                              const utils::mbus::Addr& replyAddr, unsigned timeoutMs,
                                              const utils::PropertyMap& settings);
    ~ProbeCtl();
    ProbeCtl(const ProbeCtl&) = delete;
    ProbeCtl& operator=(const ProbeCtl&) = delete;

    bool IsDone() const { return done_.load(); }
    const std::string& GetReplyType() const { return replyType_; }
    // Posts a service's answer to the controller; any thread.
    cc_cdi::ResultCallback MakeForwardReplyCb() const;
    // The registration settings of one scheme.
    void SetupSettings(const std::string& scheme, utils::PropertyMap& settings) const;

private:
    ProbeCtl(const Json::Value& params, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
             const std::vector<std::string>& schemes, const ResultCallback& callback,
             const utils::PropertyMap& settings);
    static void ForwardReply(const ResultRef& result, const boost::weak_ptr<const ProbeCtl>& ctl,
                             const boost::weak_ptr<utils::mbus::MsgBus>& bus, const std::string& type,
                             const utils::mbus::Addr& addr);
    utils::mbus::HandlerResult OnReply(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult Finish();

    std::vector<boost::shared_ptr<Service>> services_;
    size_t position_ = 0;
    Json::Value params_;
    utils::PropertyMap settings_;
    utils::mbus::SbsId subscription_;
    utils::mbus::Addr replyAddr_;
    std::atomic<bool> done_{false};
    std::string instance_;
    std::string replyType_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    ResultCallback callback_;
    std::vector<std::string> schemes_;
};

class SyncProbeCtl {
public:
    static constexpr unsigned long kQueueLimit = 200;

    // Empty when the inner controller cannot be made.
    static boost::shared_ptr<SyncProbeCtl> Create(const Json::Value& params,
                                                  const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                  const std::vector<std::string>& schemes,
                                                  const utils::mbus::Addr& replyAddr, unsigned timeoutMs,
                                                  const utils::PropertyMap& settings);
    ~SyncProbeCtl();
    SyncProbeCtl(const SyncProbeCtl&) = delete;
    SyncProbeCtl& operator=(const SyncProbeCtl&) = delete;

    // {"scheme", "reply", "error"} items; read until one has an error other
    // than 0. A pop fails once the queue is closed.
    typedef utils::tsq::ThreadsafeQueue<Json::Value> Queue;
    Queue& Replies() { return *replies_; }
    // The wrapper's callback: queues the item; true exactly for error 0.
    // Closes the queue when it is full (200 unread items). The callback
    // shares the queue, so a late one finds it closed, never gone.
    static bool PushReply(Queue& replies, const std::string& scheme, const Json::Value& reply, Error error);

private:
    SyncProbeCtl() : replies_(boost::make_shared<Queue>(kQueueLimit, true, true)) {}
    static void Close(Queue& replies);

    boost::shared_ptr<ProbeCtl> probe_;
    boost::shared_ptr<Queue> replies_;
};

}  // namespace cc_cdi
