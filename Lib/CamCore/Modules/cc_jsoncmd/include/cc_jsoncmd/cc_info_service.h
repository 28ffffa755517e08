// The server information service: the one place on the main bus that holds
// server, stream, device and connection information and hands it out
// (".stat" replies to ":ccis" requests, to the request's reply address;
// ".upd" notifications on change, broadcast).
// All its work runs on the thread of its bus context "CcInfoService"; the
// constructor and destructor run on the owner's thread, and the destructor
// returns once no handler of the service runs any more.
#pragma once

#include <cstdint>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include "cc_jsoncmd/CcMessages.h"
#include "utils/mbus/addr.h"

namespace utils {
namespace mbus {
class MsgBus;
class MsgContainer;
}  // namespace mbus
}  // namespace utils

namespace cc_msg {

// Type of the request messages; their typed data is a Request.
extern const char* const kCcisRequestMsgType;

struct Request {
    explicit Request(const std::string& n) : name(n) {}
    std::string name;
    utils::mbus::Addr replyAddr;  // broadcast unless set
    boost::optional<std::int32_t> cameraId;
    boost::optional<StreamQuality> quality;
};

// Where the full server and stream descriptions come from. The cloud
// session's information builder plugs in here; without one the bases are
// empty objects and the service works from patches alone. Called on the
// service's thread.
class CcInfoBuilder {
public:
    virtual ~CcInfoBuilder() = default;
    // The server information object; cached: a copy of one built once.
    virtual Json::Value GetCamCoreInfo(bool cached) = 0;
    // Object keyed by the decimal camera id, one description per camera.
    virtual Json::Value GetStreamsInfo() = 0;
    // One camera's description; null when the server no longer has that
    // camera (it was removed).
    virtual Json::Value GetStreamInfoChanged(const utils::StreamId& camera) = 0;
};

// Installs the builder used by every service (null: none). Any thread.
void SetCcInfoBuilder(const boost::shared_ptr<CcInfoBuilder>& builder);

// A camera's stream information is kept across a restart of the core in the
// process: while a restart is coming and until the new core's stream of the
// camera is online or says why not, the camera is answered with its last
// known information, its "state" "restarting", instead of a camera that is
// offline for no reason.
class CcInfoService {
public:
    explicit CcInfoService(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    // A restart of the core is coming (false: called off). Any thread.
    static void NoteRestartComing(bool coming);
    ~CcInfoService();
    CcInfoService(const CcInfoService&) = delete;
    CcInfoService& operator=(const CcInfoService&) = delete;

    void Swap(CcInfoService& other);

    class Private;

private:
    Private* d_;
};

// "s#" + key + "_" + name.
std::string MakePatchId(boost::string_view key, boost::string_view name);

// Overflow operation for groups that receive main-connection state messages:
// collapses the pending ones ("orv.ccis.conn.main..." and "orv.conn.main...")
// to the first and the last state, or to the latest one when both agree.
void DrainMainConnMsgs(boost::optional<unsigned long> overCount, boost::optional<unsigned long> overBytes,
                       utils::mbus::MsgContainer& queue);
void DoDrainMainConnMsgs(utils::mbus::MsgContainer& queue);

}  // namespace cc_msg
