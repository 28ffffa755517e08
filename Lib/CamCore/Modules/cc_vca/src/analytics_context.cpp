#include "cc_vca/analytics_context.h"

#include <cc_streams/media_stream_manager.h>
#include <utils/mbus/params.h>

namespace cc_vca {

const char kAnalyticsCtx[] = "AnalyticsCtx";

namespace {
const char kConnStateGroup[] = "AnalyticsConnState";
// The connection-state group must never refuse a camera's "on" to a
// processor: it holds four messages for every stream the server may serve
// (three of each camera), the answers to the requests for the current state
// of four processors on each, or of fewer and their streams' changes of
// state. A refusal is counted and logged by the bus.
const unsigned long kConnStateBound = 4ul * 3ul * cc_stream::MediaStreamManager::kMaxCameras;
}  // namespace

const utils::mbus::Addr& AnalyticsConnStateAddr() {
    static const utils::mbus::Addr address(kAnalyticsCtx, kConnStateGroup);
    return address;
}

utils::mbus::Result RegisterAnalyticsContext(const boost::shared_ptr<utils::mbus::MsgBus>& bus) {
    using utils::mbus::GroupParams;
    if (!bus) return utils::mbus::kFailed;
    utils::mbus::Result r = bus->CreateContext(kAnalyticsCtx, 200ul, GroupParams::kRefuse);
    if (!r && r != utils::mbus::kAlreadyExists) return r;
    const GroupParams group(kConnStateGroup, kConnStateBound, GroupParams::kUnlimited, GroupParams::kRefuse,
                            GroupParams::OverflowHandler(), 0, GroupParams::kPriorityNormal);
    r = bus->CreateGroup(kAnalyticsCtx, group, nullptr);
    if (!r && r != utils::mbus::kAlreadyExists) return r;
    return utils::mbus::kSuccess;
}

}  // namespace cc_vca
