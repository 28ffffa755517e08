// Forwarding of server information, stream information, stream connection
// state and detector triggers from the bus to the cloud, each through a packet
// sender the caller attached to a relay connection. A subscription lives as
// long as its id, or until its sender is detached (noticed at the next
// message). Handlers run on the caller's context thread; a post waits up to
// 200 ms for room in the sender's queue.
#pragma once

#include <cstdint>
#include <functional>

#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>

#include "cc_jsoncmd/cc_info_subscribe.h"
#include "cc_jsoncmd/nk_sender.h"

namespace cc_msg {

using SenderPtr = boost::shared_ptr<cc_nk_utils::NkSender>;

// The cloud clock offset in ms (cloud time minus local time). The core
// settings plug in here; without a getter the offset is 0. Any thread.
void SetCloudClockOffsetGetter(const std::function<std::int64_t()>& getter);
std::int64_t GetCloudClockOffset();

utils::mbus::SbsId CloudSubscribeCcInfo(const BusPtr& bus, boost::string_view context, const SenderPtr& sender,
                                        bool once);
utils::mbus::SbsId CloudSubscribeStreamInfo(const BusPtr& bus, boost::string_view context, const SenderPtr& sender);
utils::mbus::SbsId CloudSubscribeStreamConnState(const BusPtr& bus, boost::string_view context,
                                                 const SenderPtr& sender);
utils::mbus::SbsId CloudSubscribeStreamDetector(const BusPtr& bus, boost::string_view context,
                                                const SenderPtr& sender, const utils::StreamId& camera);

}  // namespace cc_msg
