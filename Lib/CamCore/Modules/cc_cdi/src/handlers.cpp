#include "cc_cdi/handlers.h"

#include <json/writer.h>
#include <kdsp/msgpack_utils.h>

#include "cc_cdi/processor.h"
#include "cc_cdi/service.h"

#define CDI_LOG(sev, op) ORV_LOG(cdi, ::orvlog::sev) << op << ": "

namespace cc_cdi {

Json::Value ResultToJson(const ResultRef& result) {
    // A copy: handlers look at a result before passing it on whole.
    if (const Json::Value* json = result.Get<Json::Value>()) return *json;
    Json::Value value;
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

Json::Value TakeConfigItems(const ResultRef& result, Json::Value* value) {
    if (!(result.movable && result.Take(value))) *value = ResultToJson(result);
    Json::Value items;
    if (value->isArray())
        items.swap(*value);
    else
        items = ConfigItems(*value);
    return items;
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
    // One untouched copy, shared by the callback's copies.
    CmdData request = cmd;
    const boost::shared_ptr<const CmdData> original = boost::make_shared<const CmdData>(cmd);
    request.callback = [this, original](const ResultRef& result) { ProcessResult(result, *original, true); };
    handler_(request);
}

void InvokeHandler::ProcessResult(const ResultRef& result, const CmdData& cmd, bool fromDevice) {
    const std::string key = MakeCmdName(cmd.cmd);
    Json::Value v;
    if (result.error == kErrorNone) {
        if (!(result.movable && result.Take(&v))) v = ResultToJson(result);
        if (cmd.meta->useCache && fromDevice && !v.isNull()) UpdateCache(cmd, v, key);
    } else if (cmd.meta->useCache) {
        ClearCache(cmd, key);
    }
    const Json::Value& args = cmd.cmd["args"];
    if ((!args.isObject() || !IsTrue(args["need_reply"])) && result.error != kErrorBadArgs) {
        // The caller asked for no reply: the command ends here, answered
        // with nothing rather than left to the unanswered-command guard. A
        // refusal of its arguments is told all the same.
        cmd.callback(ResultRef(kErrorNone));
        return;
    }
    Json::Value reply = cmd.cmd;
    // "invoke.reply", or "invoke.<plugin>.reply" for a plug-in's own command.
    const Json::Value& name = cmd.cmd["cmd"];
    reply["cmd"] = (name.isString() ? name.asString() : std::string("invoke")) + ".reply";
    Json::Value& rargs = reply["args"];
    rargs["success"] = result.error == kErrorNone;
    rargs["status"] = ReplyStatusOf(result.error);
    const std::string plugin = key.empty() ? std::string("invoke") : key;
    const Json::Value* refusal = result.error == kErrorBadArgs ? result.Get<Json::Value>() : nullptr;
    if (refusal && refusal->isString())
        rargs["reason"] = plugin + ": " + refusal->asString();
    else if (result.error != kErrorNone)
        rargs["reason"] = plugin + ": the plug-in failed";
    rargs.removeMember("need_reply");
    Json::Value needArgs;
    rargs.removeMember("need_args", &needArgs);
    if (!IsTrue(needArgs)) rargs.removeMember("args");
    // A failure that brought its own text (a plug-in's) is answered with it.
    const Json::Value* failure = result.error == kErrorNone ? nullptr : result.Get<Json::Value>();
    if (result.error == kErrorNone)
        rargs["result"] = Json::FastWriter().write(v);
    else if (failure)
        rargs["result"] = Json::FastWriter().write(*failure);
    else
        rargs["result"] = "Cdi error " + std::to_string(result.error);
    if (!fromDevice) CDI_LOG(Debug, "ProcessResult") << cmd.meta->GetLogTag() << " reply from cache";
    cmd.callback(ResultRef(kErrorNone, &reply, true));
}

// ---------------------------------------------------------------- StdHandler

void StdHandler::Process(const CmdData& cmd) {
    Json::Value cached;
    if (GetCacheValue(cmd, cached, boost::string_view())) {
        Finish(cmd, ResultRef(kErrorNone, &cached, true), true);
        return;
    }
    CmdData request = cmd;
    const CmdData original = cmd;
    request.callback = [this, original](const ResultRef& result) {
        if (result.error != kErrorNone) {
            if (original.meta->useCache) ClearCache(original, boost::string_view());
        } else if (original.meta->useCache) {
            const Json::Value value = ResultToJson(result);
            if (!value.isNull()) UpdateCache(original, value, boost::string_view());
        }
        Finish(original, result, false);
    };
    request_(request);
}

void StdHandler::Finish(const CmdData& cmd, const ResultRef& result, bool fromCache) {
    if (result.error != kErrorNone) {
        if (result_) result_(cmd, result, fromCache);
        cmd.callback(result);
        return;
    }
    Json::Value value = ResultToJson(result);
    if (!(value.isObject() && value.isMember("cmd"))) {
        Json::Value reply = cmd.cmd;
        const Json::Value& name = cmd.cmd.isObject() ? cmd.cmd["cmd"] : Json::Value::nullSingleton();
        reply["cmd"] = (name.isString() ? name.asString() : cmd.meta->name) + ".reply";
        reply["args"] = value;
        value.swap(reply);
    }
    if (result_) result_(cmd, ResultRef(kErrorNone, &value, false), fromCache);
    cmd.callback(ResultRef(kErrorNone, &value, true));
}

// ---------------------------------------------------------------- ConfigHandler

void ConfigHandler::Process(const CmdData& cmd) {
    if (!cmd.cmd.isObject()) return;
    const Json::Value& name = cmd.cmd["cmd"];
    if (!name.isString()) return;
    if (name.asString() == "config.get")
        ProcessGet(cmd);
    else if (name.asString() == "config.update")
        ProcessUpdate(cmd, false);
}

void ConfigHandler::ProcessGet(const CmdData& cmd) {
    Json::Value cached;
    if (GetCacheValue(cmd, cached, boost::string_view())) {
        CDI_LOG(Debug, "ProcessGet") << cmd.meta->GetLogTag() << " reply from cache";
        cmd.callback(ResultRef(kErrorNone, &cached, true));
        return;
    }
    CmdData request = cmd;
    const CmdData original = cmd;
    request.callback = [original](const ResultRef& result) {
        if (original.meta->useCache) {
            const Json::Value list = ConfigItems(ResultToJson(result));
            if (result.error == kErrorNone && list.isArray())
                UpdateCache(original, list, boost::string_view());
            else
                ClearCache(original, boost::string_view());
        }
        original.callback(result);
    };
    function_(request);
}

namespace {

// Equal setting values: numbers by value, whether signed, unsigned or real
// (a device's answer reads 25 as unsigned, a command's JSON as signed).
bool SameValue(const Json::Value& a, const Json::Value& b) {
    if (a.isNumeric() && b.isNumeric() && !a.isBool() && !b.isBool()) {
        if (a.isIntegral() && b.isIntegral()) {
            if (a.isInt64() && b.isInt64()) return a.asInt64() == b.asInt64();
            if (a.isUInt64() && b.isUInt64()) return a.asUInt64() == b.asUInt64();
            return false;
        }
        return a.asDouble() == b.asDouble();
    }
    if (a.type() != b.type()) return false;
    if (a.isArray()) {
        if (a.size() != b.size()) return false;
        for (Json::ArrayIndex i = 0; i < a.size(); ++i)
            if (!SameValue(a[i], b[i])) return false;
        return true;
    }
    if (a.isObject()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const Json::Value* other = b.find(it.name().data(), it.name().data() + it.name().size());
            if (!other || !SameValue(*it, *other)) return false;
        }
        return true;
    }
    return a == b;
}

std::string SettingName(const Json::Value& item) {
    if (!item.isObject()) return std::string();
    const Json::Value& name = item["name"];
    return name.isString() ? name.asString() : std::string();
}

}  // namespace

Json::Value::const_iterator ConfigHandler::FindSetting(const Json::Value& list, const std::string& name) {
    if (!list.isArray()) return list.end();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->isObject() && (*it)["name"].isString() && (*it)["name"].asString() == name) return it;
    return list.end();
}

Json::Value* ConfigHandler::FindMutSetting(Json::Value& list, const std::string& name) {
    if (!list.isArray()) return nullptr;
    for (Json::Value& item : list)
        if (item.isObject() && item["name"].isString() && item["name"].asString() == name) return &item;
    return nullptr;
}

bool ConfigHandler::IsUpdateNeeded(const Json::Value& cached, const Json::Value& cmd, const std::string& logTag) {
    const Json::Value& args = cmd.isObject() ? cmd["args"] : Json::Value::nullSingleton();
    const Json::Value& items = args.isObject() ? args["config"] : Json::Value::nullSingleton();
    if (!items.isArray()) return false;
    for (const Json::Value& item : items) {
        const std::string name = SettingName(item);
        auto it = FindSetting(cached, name);
        if (it == cached.end() || !item.isObject() || !SameValue((*it)["value"], item["value"])) {
            CDI_LOG(Debug, "IsUpdateNeeded") << logTag << " setting is missed or its value differs: " << name;
            return true;
        }
    }
    return false;
}

void ConfigHandler::MergeConfigs(Json::Value& updates, Json::Value& cache) {
    if (!updates.isArray()) return;
    if (!cache.isArray()) cache = Json::Value(Json::arrayValue);
    for (Json::Value& u : updates) {
        if (!u.isObject()) continue;
        Json::Value* t = FindMutSetting(cache, SettingName(u));
        if (t) {
            if (SameValue((*t)["value"], u["value"])) u.removeMember("is_stream_restarted");
            for (const std::string& key : u.getMemberNames()) (*t)[key] = u[key];
        } else {
            t = &cache.append(u);
        }
        t->removeMember("type");
        t->removeMember("camera");
        t->removeMember("is_stream_restarted");
    }
}

void ConfigHandler::ProcessUpdate(const CmdData& cmd, bool loaded) {
    const Json::Value& args = cmd.cmd["args"];
    const Json::Value& items = args.isObject() ? args["config"] : Json::Value::nullSingleton();
    Json::Value cached;
    const bool haveCache = GetCacheValue(cmd, cached, boost::string_view());
    if (haveCache && !IsUpdateNeeded(cached, cmd.cmd, cmd.meta->GetLogTag())) {
        CDI_LOG(Debug, (loaded ? "OnConfigLoaded" : "ProcessUpdate")) << cmd.meta->GetLogTag() << " reply from cache";
        Json::Value reply = items;
        cmd.callback(ResultRef(kErrorNone, &reply, false));
        return;
    }
    if (!haveCache && !loaded && cmd.meta->useCache) {
        const Json::Value get = MakeGetCmd(cmd.id);
        if (!get.isNull()) {
            CDI_LOG(Debug, "ProcessUpdate") << cmd.meta->GetLogTag() << " loading config cache";
            CmdData load = cmd;
            load.cmd = get;
            const CmdData original = cmd;
            load.callback = [this, original](const ResultRef& result) {
                if (result.error != kErrorNone) {
                    original.callback(result);
                    return;
                }
                CDI_LOG(Debug, "OnConfigLoaded") << original.meta->GetLogTag() << " cache has been loaded";
                const Json::Value answer = ResultToJson(result);
                UpdateCache(original, ConfigItems(answer), boost::string_view());
                ProcessUpdate(original, true);
            };
            function_(load);
            return;
        }
    }
    // One untouched copy, shared by the continuation's copies.
    CmdData request = cmd;
    const boost::shared_ptr<const CmdData> shared = boost::make_shared<const CmdData>(cmd);
    const boost::shared_ptr<const std::set<std::string>> restart = restart_;
    request.callback = [shared, restart](const ResultRef& result) {
        const CmdData& original = *shared;
        if (result.error != kErrorNone) {
            if (original.meta->useCache) ClearCache(original, boost::string_view());
            original.callback(result);
            return;
        }
        Json::Value value;
        Json::Value list = TakeConfigItems(result, &value);
        if (list.isArray()) {
            if (!restart->empty())
                for (Json::Value& item : list)
                    if (restart->count(SettingName(item))) item["is_stream_restarted"] = true;
            if (original.meta->useCache) {
                Json::Value cache;
                if (!GetCacheValue(original, cache, boost::string_view())) cache = Json::Value();
                MergeConfigs(list, cache);
                UpdateCache(original, cache, boost::string_view());
            }
            value.swap(list);
        }
        original.callback(ResultRef(kErrorNone, &value, true));
    };
    function_(request);
}

}  // namespace cc_cdi
