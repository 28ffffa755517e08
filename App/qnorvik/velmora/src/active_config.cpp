#include "velmora/active_config.h"

#include <lauxlib.h>
#include <lua.h>

#include "utils/file.h"
#include "utils/logging.h"
#include "utils/lua/module_context.h"
#include "utils/lua/object_ref.h"
#include "utils/lua/runtime.h"
#include "utils/time.h"
#include "velmora/error.h"

namespace velmora {

int ActiveConfig::kLoadTimeLimitMs = 10000;

namespace {

thread_local long long t_deadline = 0;

// Stops a script that runs past its deadline (an endless loop would
// otherwise hang the start of the server).
void DeadlineHook(lua_State* L, lua_Debug*) {
    if (t_deadline != 0 && utils::GetMonotonicTimeInMs() > t_deadline) {
        t_deadline = 0;
        luaL_error(L, "script ran longer than %d ms", ActiveConfig::kLoadTimeLimitMs);
    }
}

class Deadline {
public:
    explicit Deadline(lua_State* L) : L_(L) {
        t_deadline = utils::GetMonotonicTimeInMs() + ActiveConfig::kLoadTimeLimitMs;
        lua_sethook(L_, DeadlineHook, LUA_MASKCOUNT, 10000);
    }
    ~Deadline() {
        lua_sethook(L_, nullptr, 0, 0);
        t_deadline = 0;
    }

private:
    lua_State* L_;
};

bool IsEmpty(const Json::Value& v) { return v.isNull() || ((v.isObject() || v.isArray()) && v.empty()); }

}  // namespace

class ActiveConfig::Private {
public:
    static void PreLoad(boost::shared_ptr<utils::lua::RunTime>& runtime,
                        boost::shared_ptr<utils::lua::TableRef>& initData, Json::Value* config) {
        initData->Insert("config", IsEmpty(*config) ? Json::Value(Json::objectValue) : *config);
        // The hook stays until the load returns; the deadline guard removes it.
        t_deadline = utils::GetMonotonicTimeInMs() + ActiveConfig::kLoadTimeLimitMs;
        lua_sethook(runtime->State(), DeadlineHook, LUA_MASKCOUNT, 10000);
    }
    static void PostLoad(boost::shared_ptr<utils::lua::RunTime>& runtime,
                         const std::vector<boost::shared_ptr<utils::lua::ObjectRef>>& results, Json::Value* config) {
        lua_sethook(runtime->State(), nullptr, 0, 0);
        t_deadline = 0;
        if (!results.empty()) *config = results.front()->AsJsonValue();
    }

    boost::shared_ptr<utils::lua::LuaModuleContext> context;
};

ActiveConfig::ActiveConfig(Private* d) : d_(d) {}
ActiveConfig::~ActiveConfig() = default;

namespace {
class DummyActiveConfig : public ActiveConfig {
public:
    DummyActiveConfig() : ActiveConfig(nullptr) {}
    void CallIfAvailable(const std::string&) override {}
};
}  // namespace

std::shared_ptr<ActiveConfig> ActiveConfig::CreateDummy() { return std::make_shared<DummyActiveConfig>(); }

std::shared_ptr<ActiveConfig> ActiveConfig::Create(const std::string& givenPath, Json::Value* config) {
    try {
        std::string path = givenPath;
        const Json::Value* root = config;
        const Json::Value* section = root && root->isObject() && root->isMember("activeConfig") &&
                                             (*root)["activeConfig"].isObject()
                                         ? &(*root)["activeConfig"]
                                         : nullptr;
        if (path.empty() && section && (*section)["path"].isString()) path = (*section)["path"].asString();
        path = utils::ExpandPath(path);
        if (path.empty()) return CreateDummy();
        const bool startup = section && (*section)["type"].isString() && (*section)["type"].asString() == "startup";

        boost::shared_ptr<utils::lua::LuaModuleContext> context = utils::lua::LuaModuleContext::Create(path, false);
        context->SetPreLoadCallback([config](boost::shared_ptr<utils::lua::RunTime>& rt,
                                             boost::shared_ptr<utils::lua::TableRef>& t) {
            Private::PreLoad(rt, t, config);
        });
        context->SetPostLoadCallback([config](boost::shared_ptr<utils::lua::RunTime>& rt,
                                              const utils::lua::ObjectRefList& r) { Private::PostLoad(rt, r, config); });
        std::string error;
        const bool loaded = context->Load(&error);
        t_deadline = 0;
        if (!loaded) throw std::runtime_error(error);
        if (startup) {
            UTILS_LOG_INFO("active_config") << "startup active config has finished and unloaded";
            return CreateDummy();
        }
        Private* d = new Private;
        d->context = context;
        return std::shared_ptr<ActiveConfig>(new ActiveConfig(d));
    } catch (const CamCoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw CamCoreError(std::string("active config error: ") + e.what());
    }
}

void ActiveConfig::CallIfAvailable(const std::string& name) {
    if (!d_ || !d_->context) return;
    try {
        utils::lua::LuaModuleContext::Lock lock(d_->context);
        utils::lua::RunTime& rt = lock.GetRuntime();
        boost::shared_ptr<utils::lua::ObjectRef> f = rt.GetGlobalObject(name);
        if (!f || f->Type() != LUA_TFUNCTION) return;
        Deadline deadline(rt.State());
        rt.RunFunc(name, utils::lua::ObjectRefList());
    } catch (const std::exception& e) {
        UTILS_LOG_WARNING("active_config") << "call of '" << name << "' func failed: " << e.what();
    }
}

}  // namespace velmora
