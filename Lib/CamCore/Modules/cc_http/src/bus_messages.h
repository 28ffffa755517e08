// The bus messages the API posts. They follow the JSON command transport's
// formats; when that module is linked into the same server, these are the
// places that switch to its message makers.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <utils/entity_id.h>
#include <utils/mbus/msg.h>

namespace cc_http_backend {
namespace detail {

// "orv.jsoncmd.run." + cmd, payload the command, answered under respType.
// Throws Json::LogicError when the command is not an object with a string "cmd".
boost::shared_ptr<utils::mbus::Msg> MakeRunJsonCmdMsg(const std::string& respType, const Json::Value& command);

// A cloud-format event: type[.subtype][.s#camera] with the payload fields
// "cloud_fmt", "type", "subtype", "ts", "camera", "chain_id", "event_data".
boost::shared_ptr<utils::mbus::Msg> MakeCloudFmtMsg(const std::string& typePrefix, const std::string& type,
                                                    const std::string& subtype, const utils::StreamId& camera,
                                                    long long ts, const std::string& chainId,
                                                    const Json::Value& data);

}  // namespace detail
}  // namespace cc_http_backend
