// The in-process message bus: named contexts, each running the handlers of
// its subscriptions one at a time on a consumer of its own; posts to a
// context, to one of its groups, to one subscription, to every context
// (broadcast) or after a delay. A post to one subscription reaches its
// handler after every broadcast posted before it; it waits for room in the
// subscription's group as its time-out allows, as a post to a group does.
// Every operation may be called from any thread, including handlers, except
// Stop (and RemoveContext with force, for a handler's own context), which
// wait for context threads: they must not be called from a handler of a
// context they wait for, and Stop not from the bus's dispatch thread. Stop
// returns once every context has stopped and no handler runs any more.
#pragma once

#include <string>
#include <vector>

#include <boost/blank.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/optional.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>

#include "utils/mbus/addr.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/params.h"
#include "utils/mbus/result.h"
#include "utils/mbus/sbs_id.h"

namespace utils {
namespace mbus {

class MsgBus : public boost::enable_shared_from_this<MsgBus> {
public:
    explicit MsgBus(const boost::string_view& name);
    ~MsgBus();
    MsgBus(const MsgBus&) = delete;
    MsgBus& operator=(const MsgBus&) = delete;

    // Stops every context and the bus's threads; a second call returns at once.
    void Stop();

    // On success *address (when given) names the registered context and its
    // default group. A factory that returns no context gives kFailed.
    Result CreateContext(const ContextParams& params, const GroupParams& group, Addr* address);
    Result CreateContext(const boost::string_view& name, const boost::optional<unsigned long>& countLimit,
                         GroupParams::OverflowPolicy policy,
                         const GroupParams::OverflowHandler& handler = GroupParams::OverflowHandler());
    Result CreateContext(const boost::string_view& name, const GroupParams& group, Addr* address);
    Result RemoveContext(const boost::string_view& name, bool force);
    // Removes the registry entry; does not stop the context.
    void UnregContext(const std::string& name);

    Result CreateGroup(const boost::string_view& context, const GroupParams& params, std::string* name);
    Result RemoveGroup(const boost::string_view& context, const boost::string_view& group, bool force);

    // An empty, non-owning handle on failure.
    SbsId Subscribe(const SbsParams& params, bool owning);
    // All or nothing; on success *ids holds one handle per entry.
    Result Subscribe(const std::vector<SbsParams>& params, std::vector<SbsId>* ids, bool owning);
    void Unsubscribe(SbsId& id);
    void Unsubscribe(std::vector<SbsId>& ids);

    Result Post(const boost::shared_ptr<Msg>& msg, const MsgParams& params);
    Result Post(const boost::string_view& type, const MsgParams& params);
    // Whether a broadcast of the type would reach a handler now: some
    // context has a subscription that matches it.
    bool HasSubscriber(const boost::string_view& type) const;
    // The type patterns some context has a subscription for now that begin
    // with prefix, sorted, each once (what a listing of the commands or
    // events served reads).
    std::vector<std::string> SubscribedPatterns(const boost::string_view& prefix) const;
    template <typename T>
    Result Post(const boost::string_view& type, T&& data, const MsgParams& params = MsgParams(),
                typename detail::DisableIfMsgParamsT<T>::type* = nullptr) {
        return Post(MakeMsg(type, std::forward<T>(data), params), params);
    }

private:
    class Private;
    boost::scoped_ptr<Private> d_;
};

}  // namespace mbus
}  // namespace utils
