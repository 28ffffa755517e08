#include "bus_messages.h"

namespace cc_http_backend {
namespace detail {

boost::shared_ptr<utils::mbus::Msg> MakeRunJsonCmdMsg(const std::string& respType, const Json::Value& command) {
    const std::string type = std::string("orv.jsoncmd.run.") + command["cmd"].asCString();
    return utils::mbus::MakeMsg(type, Json::Value(command), utils::mbus::MsgParams().SetRespType(respType));
}

boost::shared_ptr<utils::mbus::Msg> MakeCloudFmtMsg(const std::string& typePrefix, const std::string& type,
                                                    const std::string& subtype, const utils::StreamId& camera,
                                                    long long ts, const std::string& chainId,
                                                    const Json::Value& data) {
    std::string msgType = typePrefix + type;
    if (!subtype.empty()) msgType += "." + subtype;
    if (camera.IsValid()) msgType += ".s#" + std::to_string(camera.AsInt());
    Json::Value payload(Json::objectValue);
    payload["cloud_fmt"] = true;
    payload["type"] = type;
    if (!subtype.empty()) payload["subtype"] = subtype;
    payload["ts"] = Json::Int64(ts);
    if (camera.IsValid()) payload["camera"] = camera.AsInt();
    if (!chainId.empty()) payload["chain_id"] = chainId;
    if (data.isObject()) payload["event_data"] = data;
    return utils::mbus::MakeMsg(msgType, std::move(payload), utils::mbus::MsgParams());
}

}  // namespace detail
}  // namespace cc_http_backend
