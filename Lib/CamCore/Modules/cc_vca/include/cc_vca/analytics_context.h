// The bus context every analytics processor's handlers run on, "AnalyticsCtx",
// made by the processor manager. Its default group holds up to 200 messages
// (answers to the processors' requests wait for room in it; a notification
// it has no room for is dropped). The stream connection state, which alone
// starts and stops a processor's run, comes through a group of its own with
// no limit: a camera that comes online while a thousand processors' answers
// fill the default group must still start every processor of it. It holds
// at most one answer per processor and one message per change of a camera's
// state.
#pragma once

#include <boost/shared_ptr.hpp>

#include <utils/mbus/addr.h>
#include <utils/mbus/msgbus.h>

namespace cc_vca {

extern const char kAnalyticsCtx[];
// The context's group of the connection-state subscriptions.
const utils::mbus::Addr& AnalyticsConnStateAddr();

// Makes the context and its connection-state group on the bus; either
// already there is a success (a core made again on the same bus).
utils::mbus::Result RegisterAnalyticsContext(const boost::shared_ptr<utils::mbus::MsgBus>& bus);

}  // namespace cc_vca
