#include "cc_vca/analytics_context.h"

#include <utils/mbus/params.h>

namespace cc_vca {

const char kAnalyticsCtx[] = "AnalyticsCtx";

namespace {
const char kConnStateGroup[] = "AnalyticsConnState";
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
    const GroupParams group(kConnStateGroup, GroupParams::kUnlimited, GroupParams::kUnlimited, GroupParams::kRefuse,
                            GroupParams::OverflowHandler(), 0, GroupParams::kPriorityNormal);
    r = bus->CreateGroup(kAnalyticsCtx, group, nullptr);
    if (!r && r != utils::mbus::kAlreadyExists) return r;
    return utils::mbus::kSuccess;
}

}  // namespace cc_vca
