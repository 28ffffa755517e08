#include "cc_cdi/handlers.h"

#include <json/writer.h>
#include <kdsp/msgpack_utils.h>

#include "cc_cdi/service.h"

#define CDI_LOG(sev, op) ORV_LOG(cdi, ::orvlog::sev) << op << ": "

namespace cc_cdi {

Json::Value ResultToJson(const ResultRef& result) {
    Json::Value value;
    if (result.Take(&value)) return value;
    if (const msgpack::object_handle* handle = result.Get<msgpack::object_handle>()) {
        try {
            handle->get().convert(value);
        } catch (const std::exception& e) {
            CDI_LOG(Error, "ResultToJson") << "msgpack reply not convertible: " << e.what();
            return Json::Value();
        }
    }
    return value;
}

namespace {

Id CacheId(const CmdData& cmd) { return cmd.meta->common ? Id() : cmd.id; }

// A flag of the command as JSON reads it: true, a non-zero number.
bool IsTrue(const Json::Value& v) {
    if (v.isBool()) return v.asBool();
    if (v.isNumeric()) return v.asDouble() != 0;
    return false;
}

boost::string_view CacheKey(const CmdData& cmd, boost::string_view key) {
    return key.empty() ? boost::string_view(cmd.meta->name) : key;
}

}  // namespace

bool BaseHandler::GetCacheValue(const CmdData& cmd, Json::Value& out, boost::string_view key) {
    if (!cmd.meta->useCache) return false;
    return cmd.meta->service->GetCacheValue(CacheKey(cmd, key), CacheId(cmd), out) && !out.isNull();
}

void BaseHandler::UpdateCache(const CmdData& cmd, const Json::Value& value, boost::string_view key) {
    cmd.meta->service->UpdateCache(CacheKey(cmd, key), CacheId(cmd), value);
}

void BaseHandler::ClearCache(const CmdData& cmd, boost::string_view key) {
    cmd.meta->service->ClearCache(CacheKey(cmd, key), CacheId(cmd));
}

std::string InvokeHandler::MakeCmdName(const Json::Value& cmd) {
    const Json::Value& args = cmd.isObject() ? cmd["args"] : Json::Value::nullSingleton();
    const Json::Value& plugin = args.isObject() ? args["plugin"] : Json::Value::nullSingleton();
    if (!plugin.isString() || plugin.asString().empty()) return std::string();
    return "invoke." + plugin.asString();
}

void InvokeHandler::Process(const CmdData& cmd) {
    const std::string key = MakeCmdName(cmd.cmd);
    Json::Value value;
    if (GetCacheValue(cmd, value, key)) {
        ProcessResult(ResultRef(kErrorNone, &value, false), cmd, false);
        return;
    }
    CmdData a = cmd;
    const CmdData b = cmd;
    a.callback = [this, b](const ResultRef& result) { ProcessResult(result, b, true); };
    handler_(a);
}

void InvokeHandler::ProcessResult(const ResultRef& result, const CmdData& cmd, bool fromDevice) {
    const std::string key = MakeCmdName(cmd.cmd);
    Json::Value v;
    if (result.error == kErrorNone) {
        v = ResultToJson(result);
        if (cmd.meta->useCache && fromDevice && !v.isNull()) UpdateCache(cmd, v, key);
    } else if (cmd.meta->useCache) {
        ClearCache(cmd, key);
    }
    const Json::Value& args = cmd.cmd["args"];
    if (!args.isObject() || !IsTrue(args["need_reply"])) return;
    Json::Value reply = cmd.cmd;
    reply["cmd"] = "invoke.reply";
    Json::Value& rargs = reply["args"];
    rargs["success"] = result.error == kErrorNone;
    rargs.removeMember("need_reply");
    Json::Value needArgs;
    rargs.removeMember("need_args", &needArgs);
    if (!IsTrue(needArgs)) rargs.removeMember("args");
    if (result.error == kErrorNone)
        rargs["result"] = Json::FastWriter().write(v);
    else
        rargs["result"] = "Cdi error " + std::to_string(result.error);
    if (!fromDevice) CDI_LOG(Debug, "ProcessResult") << cmd.meta->GetLogTag() << " reply from cache";
    cmd.callback(ResultRef(kErrorNone, &reply, false));
}

}  // namespace cc_cdi
