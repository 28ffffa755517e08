// Following one kind of information of the information service: subscribe to
// its notifications and (optionally) ask for the current state, so that the
// handler gets the current state first and each change after it.
// Subscribe and request operations may be called from any thread; a handler
// runs on the thread of the caller's context, which must exist already.
#pragma once

#include <functional>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include "cc_jsoncmd/CcMessages.h"
#include "utils/mbus/addr.h"
#include "utils/mbus/params.h"
#include "utils/mbus/sbs_id.h"

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_msg {

ORV_LOG_DECLARE_LOGGER(ccdll_cloudmsg);

using MsgPtr = boost::shared_ptr<utils::mbus::Msg>;
using CcInfoHandler = std::function<utils::mbus::HandlerResult(const MsgPtr&)>;
using StreamInfoHandler = std::function<utils::mbus::HandlerResult(const MsgPtr&, const StreamMeta&, const Json::Value&)>;
using DeviceInfoHandler = StreamInfoHandler;
using StreamConnHandler = std::function<utils::mbus::HandlerResult(const MsgPtr&, const StreamMeta&, bool)>;
using MainConnHandler = std::function<utils::mbus::HandlerResult(const MsgPtr&, bool)>;

using BusPtr = boost::shared_ptr<utils::mbus::MsgBus>;

utils::mbus::SbsId SubscribeCcInfo(const BusPtr& bus, boost::string_view context, const CcInfoHandler& handler,
                                   bool requestCurrent);
utils::mbus::SbsId SubscribeStreamInfo(const BusPtr& bus, boost::string_view context, const StreamInfoHandler& handler,
                                       const utils::StreamId& camera, const OptQuality& quality, bool requestCurrent);
utils::mbus::SbsId SubscribeDeviceInfo(const BusPtr& bus, boost::string_view context, const DeviceInfoHandler& handler,
                                       const utils::StreamId& camera, bool requestCurrent);
utils::mbus::SbsId SubscribeStreamConnState(const BusPtr& bus, boost::string_view context,
                                            const StreamConnHandler& handler, const utils::StreamId& camera,
                                            const OptQuality& quality, bool requestCurrent);
// Runs in the address's context and group (its default group when the
// address names none). A notification that a group's full queue refuses is
// lost to its subscribers: one that must see every change of the state
// subscribes in a group that cannot fill.
utils::mbus::SbsId SubscribeStreamConnState(const BusPtr& bus, const utils::mbus::Addr& address,
                                            const StreamConnHandler& handler, const utils::StreamId& camera,
                                            const OptQuality& quality, bool requestCurrent);
// Runs in the address's context and group; the current state is always asked for.
utils::mbus::SbsId SubscribeMainConnState(const BusPtr& bus, const utils::mbus::Addr& address,
                                          const MainConnHandler& handler);

bool RequestCurrCcInfo(const BusPtr& bus, int timeoutMs);
bool RequestCurrStreamInfo(const BusPtr& bus, int timeoutMs, const utils::StreamId& camera, const OptQuality& quality);
bool RequestCurrDeviceInfo(const BusPtr& bus, int timeoutMs, const utils::StreamId& camera);
bool RequestCurrStreamConnState(const BusPtr& bus, int timeoutMs, const utils::StreamId& camera,
                                const OptQuality& quality);
bool RequestCurrMainConnState(const BusPtr& bus, const utils::mbus::Addr& address, int timeoutMs);
bool RequestCurrCloudStreamInfo(const BusPtr& bus, int timeoutMs);

}  // namespace cc_msg
