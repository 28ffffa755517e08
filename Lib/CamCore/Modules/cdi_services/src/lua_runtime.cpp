#include "cdi_services/lua_runtime.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include <boost/bind/bind.hpp>

#include "cdi_services/lua_cdi_service.h"
#include "utils/file_ops.h"
#include "utils/json_persistent_storage.h"
#include "utils/lua/lua_json.h"
#include "utils/lua/module_context.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"
#include "utils/string_utils.h"
#include "utils/system.h"

ORV_LOG_DEFINE_NAMED_LOGGER(cdi_lua, "cdi_lua")

#define LUA_LOG(sev, op) ORV_LOG(cdi_lua, ::orvlog::sev) << op << ": <" << logTag_ << "> "

namespace device_db {
namespace lua_cdi {

namespace {

// Whole decimal integer text (optional sign, no blanks).
bool WholeInt(const std::string& text, int* out) {
    return utils::StringToInt(text.data(), text.data() + text.size(), out, true);
}

Json::Value ChannelsToJson(const cc_cdi::ChannelMap& channels) {
    Json::Value out(Json::objectValue);
    for (const auto& entry : channels) {
        Json::Value ch(Json::objectValue);
        ch["localId"] = entry.second.localId.Str();
        ch["url"] = entry.second.url;
        Json::Value ids(Json::arrayValue);
        for (const cc_cdi::Id& id : entry.second.globalIds) {
            ids.append(id.Str());
            int n = 0;
            if (WholeInt(id, &n) && n != -1) ch["streamIndex"] = n;
        }
        ch["globalIds"] = ids;
        out[entry.first.Str()] = ch;
    }
    return out;
}

}  // namespace

void CheckModuleFileSafety(const std::string& path) {
    utils::lua::CheckScriptFileSafety(path, "module file", "modules folder");
}

Runtime::Runtime(const std::string& scriptPath, const std::string& logTag) : scriptPath_(scriptPath), logTag_(logTag) {}

Runtime::~Runtime() { DetachHooks(); }

void Runtime::DetachHooks() {
    if (!context_ || !hookInstalled_) return;
    // A context that outlives the runtime never calls back into it; the file
    // is still checked before each run.
    const std::string path = scriptPath_;
    context_->SetPreLoadCallback([path](boost::shared_ptr<utils::lua::RunTime>&,
                                        boost::shared_ptr<utils::lua::TableRef>&) { CheckModuleFileSafety(path); });
    context_->SetPostLoadCallback(utils::lua::LuaModuleContext::PostLoadCallback());
    hookInstalled_ = false;
}

void Runtime::Load(LuaCdiService* service) {
    if (loadAttempted_) return;
    try {
        context_ = utils::lua::LuaModuleContext::Create(scriptPath_, true);
        context_->SetPreLoadCallback(boost::bind(&Runtime::Preload, this, boost::placeholders::_1,
                                                 boost::placeholders::_2, service));
        const std::string tag = logTag_;
        context_->SetPostLoadCallback([tag](boost::shared_ptr<utils::lua::RunTime>&, const utils::lua::ObjectRefList&) {
            // Kept for whoever asks later what code answered the device's
            // commands at a given time.
            ORV_LOG(cdi_lua, ::orvlog::Info) << "Load: <" << tag << "> module loaded";
        });
        hookInstalled_ = true;
        std::string reason;
        if (!context_->Load(&reason))
            throw std::runtime_error("Init Lua module failed for script '" + scriptPath_ + "'. Reason: " + reason);
    } catch (const std::exception& e) {
        DetachHooks();
        LUA_LOG(Error, "Load") << "Load failed: " << e.what();
    }
    loadAttempted_ = true;
}

void Runtime::Preload(boost::shared_ptr<utils::lua::RunTime>& runtime, boost::shared_ptr<utils::lua::TableRef>& table,
                      LuaCdiService* service) {
    CheckModuleFileSafety(scriptPath_);
    utils::Status st {};
    if (utils::GetStatus(scriptPath_, &st))
        ORV_LOG(cdi_lua, ::orvlog::Info) << "Preload: <" << logTag_ << "> running '" << scriptPath_ << "' ("
                                         << st.size << " bytes, modified " << st.mtime << ")";
    utils::PropertyMap settings = service->GetSettings();
    const cc_cdi::ChannelMap* channels = service->GetChannelMap();
    if (channels && !channels->empty()) settings.SetValue("videoUrl", channels->begin()->second.url);
    for (const auto& entry : settings) {
        const std::string& key = entry.first;
        if (const std::string* text = settings.GetValue<std::string>(key)) {
            if (!text->empty()) table->Insert(key, *text);
        } else if (const int* n = settings.GetValue<int>(key)) {
            table->Insert(key, *n);
        } else if (const Json::Value* v = settings.GetValue<Json::Value>(key)) {
            table->Insert(key, *v);
        } else if (const cc_cdi::ChannelMap* map = settings.GetValue<cc_cdi::ChannelMap>(key)) {
            table->Insert(key, ChannelsToJson(*map));
        }
    }
    const cc_cdi::BaseService* base = service;
    // A script polling it also stops once the command it runs for is out of time.
    boost::function<bool()> cancelled = [base] { return base->IsCancelled() || utils::lua_http::CallTimeIsUp(); };
    boost::shared_ptr<utils::lua::ObjectRef> stop = runtime->CreateAtStack(utils::lua::NativeFuncObj(
        boost::bind(&Runtime::Stop, boost::placeholders::_1, boost::placeholders::_2, cancelled)));
    table->Insert(std::string("stop_func"), stop);
    if (boost::shared_ptr<utils::JsonPersistentStorage> store = service->GetCacheStorage())
        runtime->SetGlobalObject("cache_storage", utils::lua_json::CreateJsonStorageAtStack(store, runtime));
    const std::string exeDir = utils::GetProgramExeDir();
    if (!exeDir.empty()) runtime->AddPackagePath(utils::JoinPath(exeDir, "?.lua"));
    if (const std::string* modules = settings.GetValue<std::string>(cc_cdi::keys::kModulesPath))
        if (!modules->empty()) runtime->AddPackagePath(utils::JoinPath(*modules, "?.lua"));
}

int Runtime::Stop(boost::shared_ptr<utils::lua::RunTime>& runtime, const utils::lua::ObjectRefList&,
                  const boost::function<bool()>& isCancelled) {
    runtime->CreateAtStack(isCancelled());
    return 1;
}

Json::Value Runtime::GetGlobalObject(const std::string& name) {
    try {
        if (!context_) return Json::Value();
        utils::lua::LuaModuleContext::Lock lock(context_);
        return lock.GetRuntime().GetGlobalObject(name)->AsJsonValue();
    } catch (const std::exception& e) {
        LUA_LOG(Error, "GetGlobalObject") << "Failed to get global object " << name << ": " << e.what();
    }
    return Json::Value();
}

bool Runtime::CallFunc(const std::string& name, const Json::Value& args, Json::Value& result) {
    try {
        if (!context_) throw std::runtime_error("the module is not loaded");
        utils::lua::LuaModuleContext::Lock lock(context_);
        utils::lua::RunTime& rt = lock.GetRuntime();
        utils::lua::ObjectRefList refs;
        if (args.isArray())
            for (const Json::Value& a : args) refs.push_back(rt.CreateAtStack(a));
        const utils::lua::ObjectRefList out = rt.RunFunc(name, refs);
        result = out.empty() ? Json::Value() : out.front()->AsJsonValue();
        return true;
    } catch (const std::exception& e) {
        LUA_LOG(Error, "CallFunc") << "Failed to invoke '" << name << "': " << e.what();
    }
    return false;
}

void Runtime::CallFunc(const Json::Value& args, const cc_cdi::ResultCallback& callback, const std::string& name) {
    Json::Value result;
    if (CallFunc(name, args, result))
        callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &result, true));
    else
        callback(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
}

bool Runtime::IsFuncExists(const std::string& name) {
    try {
        if (!context_) return false;
        utils::lua::LuaModuleContext::Lock lock(context_);
        return lock.GetRuntime().GetGlobalObject(name)->Type() == utils::lua::RunTime::kTypeFunction;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace lua_cdi
}  // namespace device_db
