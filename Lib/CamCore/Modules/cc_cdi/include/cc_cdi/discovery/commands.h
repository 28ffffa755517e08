// "device.discovery.request": every requester that waits while a LAN search
// runs gets the devices of that one search, in "device.discovery.reply"
// chunks of at most 128 devices ("has_more", "chunk_num").
//
// Threads: commands and results are handled on the one thread of the context
// "ctx.device.discovery"; the result is built on the discovery worker and
// crosses as the bus message "orv.device.discovery.result". The handler is
// made when the core starts and destroyed when it stops (never on its own
// context); its destructor ends the subscriptions, removes the context
// (waiting for a handler that still runs there), then removes the engine's
// handler (waiting for a running call), and drops waiting requests unanswered.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "cc_cdi/discovery/engine.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/mbus/sbs_id.h"

namespace utils {
namespace mbus {
class MsgBus;
class Msg;
}  // namespace mbus
}  // namespace utils

namespace cc_discovery {

// The devices of one search as the result message carries them:
// {"result": [device, ...]}, back-end after back-end, unmerged.
Json::Value MakeResult(const Discovery::DeviceLists& lists);
Json::Value MakeDeviceJson(const discovery::BasicDevice& device);

class EventsSource {
public:
    static const char* const kResultMsgType;  // "orv.device.discovery.result"

    explicit EventsSource(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~EventsSource();
    EventsSource(const EventsSource&) = delete;
    EventsSource& operator=(const EventsSource&) = delete;

    // True when a search was started or joined.
    bool AsyncRun();
    // Whether posting a result failed since the last call (and clears it).
    bool GetAndResetLastError() noexcept;

private:
    void HandleDiscoveryResult(const Discovery::DeviceLists& lists);

    boost::shared_ptr<Discovery> engine_;
    // Only a session that installed the handler removes it.
    bool installed_ = false;
    std::atomic<bool> lastError_{false};
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
};

class DiscoveryCommandHandler {
public:
    static constexpr size_t kMaxRequests = 64;
    static constexpr size_t kChunk = 128;

    // Throws std::runtime_error when the subscriptions fail.
    explicit DiscoveryCommandHandler(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~DiscoveryCommandHandler();
    DiscoveryCommandHandler(const DiscoveryCommandHandler&) = delete;
    DiscoveryCommandHandler& operator=(const DiscoveryCommandHandler&) = delete;

    // The replies of a whole queue (emptied) from a result object, whose
    // devices move into the last requester's replies.
    static void SendReplies(utils::mbus::MsgBus& bus, std::deque<cc_jsoncmd::Request>& queue, Json::Value result);

private:
    void HandleDiscoveryCommand(const boost::shared_ptr<utils::mbus::Msg>& msg);
    void HandleDiscoveryResult(const boost::shared_ptr<utils::mbus::Msg>& msg);
    void StartDiscovery(const cc_jsoncmd::Request& request);

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::deque<cc_jsoncmd::Request> queue_;
    std::unique_ptr<EventsSource> events_;
    std::vector<utils::mbus::SbsId> subscriptions_;
};

}  // namespace cc_discovery
