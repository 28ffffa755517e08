#include "server_plugins/notify_event.h"

#include <json/writer.h>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_jsoncmd/log_json.h>
#include <plugins2/plugin.h>
#include <utils/base64.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/msgbus.h>

ORV_LOG_DEFINE_LOGGER(events_plugin_notify)

#define NE_LOG(sev) ORV_LOG(events_plugin_notify, ::orvlog::sev)

namespace cc_events {

namespace {

const char* const kContext = "PluginNotifyCtx";

bool Matches(const std::string& type, const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns) {
        if (!p.empty() && p.back() == '*') {
            if (type.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0) return true;
        } else if (type == p) {
            return true;
        }
    }
    return false;
}

}  // namespace

const std::vector<std::string>& DefaultNotifyEventTypes() {
    static const std::vector<std::string> types{"pir",           "orv.alarm_input*",   "orv.pir*",
                                                "orv.vca.*",     "orv.acs.*",          "orv.exception.*",
                                                "orv.stream.detect.*", "orv.sysmon.monitor", "critical_error"};
    return types;
}

bool MakeNotifyEventArgs(const std::string& rawType, const Json::Value& rawData, const std::vector<std::string>& allowed,
                         Json::Value* args) {
    const std::string type = cc_msg::RemoveStreamMeta(rawType);
    if (!Matches(type, allowed) && !Matches(rawType, allowed)) return false;
    const Json::Value data = cc_jsoncmd::MaskCredentials(rawData);
    Json::FastWriter w;
    std::string json;
    const std::string text = w.write(data);
    if (!utils::Base64Encode(text.data(), text.size(), &json)) throw std::runtime_error("base64 encoding failed");
    const cc_msg::StreamMeta meta = cc_msg::GetStreamMeta(rawType);
    const std::string camera = meta.IsValid() ? std::to_string(meta.id.AsInt()) : std::string("-1");
    Json::Value out(Json::objectValue);
    out["type"] = type;
    out["cameraId"] = camera;
    if (data.isObject() && data["timestamp"].isInt64())
        out["timestamp"] = std::to_string(data["timestamp"].asInt64());
    else if (data.isObject() && data["ts"].isInt64())
        out["timestamp"] = std::to_string(data["ts"].asInt64());
    out["json"] = json;
    out["jsonEvent"]["type"] = type;
    out["jsonEvent"]["camera"] = camera;
    out["jsonEvent"]["data"] = data;
    *args = std::move(out);
    return true;
}

bool RegisterNotifyEventPluginContext(const std::shared_ptr<Koravel::Plugin::AbstractPlugin>& plugin,
                                      const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                      const std::vector<std::string>& allowed) {
    if (!plugin || !bus) return false;
    const utils::mbus::Result r = bus->CreateContext(kContext, 200ul, utils::mbus::GroupParams::kRefuse);
    if (!r && r != utils::mbus::kAlreadyExists) {
        NE_LOG(Error) << "Context registration failed";
        return false;
    }
    utils::mbus::SbsId id = bus->Subscribe(
        utils::mbus::SbsParams("*", kContext,
                               [plugin, allowed](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                   const boost::string_view t = msg->GetType();
                                   Json::Value args;
                                   try {
                                       if (!MakeNotifyEventArgs(std::string(t.data(), t.size()),
                                                                msg->GetJsonDataCopy(), allowed, &args))
                                           return utils::mbus::kKeepSubscription;
                                   } catch (const std::exception& e) {
                                       NE_LOG(Error) << "<" << kContext << "> " << e.what();
                                       return utils::mbus::kKeepSubscription;
                                   }
                                   NE_LOG(Debug) << "<" << kContext << "> executing JSON plugin 'notify_event'";
                                   std::string result;
                                   bool ok = false;
                                   try {
                                       ok = plugin->run("POST", args, &result);
                                   } catch (const std::exception& e) {
                                       NE_LOG(Error) << "<" << kContext << "> plugin 'notify_event' threw: " << e.what();
                                   }
                                   if (ok)
                                       NE_LOG(Debug) << "<" << kContext
                                                     << "> plugin 'notify_event' has been successfylly finished";
                                   else
                                       NE_LOG(Error) << "<" << kContext
                                                     << "> plugin 'notify_event' has been finished unsuccessfully";
                                   return utils::mbus::kKeepSubscription;
                               },
                               0),
        false);
    if (!id.IsValid()) {
        NE_LOG(Error) << "Subscribe to messages failed";
        return false;
    }
    return true;
}

}  // namespace cc_events
