// The Lua state of one Lua device service: the module file, loaded on first
// use and again whenever the file changes, with the service's registration
// data as init_data before every run of the file.
//
// Threads: a runtime belongs to its service and is used on the service's
// context; every operation that touches Lua holds the module context's
// recursive lock, so calls are serialised and a nested call on the same thread
// does not block. No operation throws: failures are logged to "cdi_lua" and
// come back as false, null or an error result.
#pragma once

#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <orvlog/logger.h>

#include "cc_cdi/types.h"
#include "utils/lua/types.h"

ORV_LOG_DECLARE_LOGGER(cdi_lua);

namespace utils {
namespace lua {
class LuaModuleContext;
}
}  // namespace utils

namespace device_db {
namespace lua_cdi {

class LuaCdiService;

// A module file may be run only when it and its folder belong to the
// server's user or root and neither is writable by group or others; throws
// std::runtime_error naming the path otherwise.
void CheckModuleFileSafety(const std::string& path);

class Runtime {
public:
    Runtime(const std::string& scriptPath, const std::string& logTag);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Loads the module once; later calls return at once.
    void Load(LuaCdiService* service);
    Json::Value GetGlobalObject(const std::string& name);
    // One Lua argument per element of args (none for null); the first result
    // converted to JSON (null when there is none).
    bool CallFunc(const std::string& name, const Json::Value& args, Json::Value& result);
    // The same, answered at once through the callback: code 0 with the value,
    // or code 1 without one.
    void CallFunc(const Json::Value& args, const cc_cdi::ResultCallback& callback, const std::string& name);
    bool IsFuncExists(const std::string& name);
    boost::shared_ptr<utils::lua::LuaModuleContext> GetModuleCtx() const { return context_; }

    void Preload(boost::shared_ptr<utils::lua::RunTime>& runtime, boost::shared_ptr<utils::lua::TableRef>& table,
                 LuaCdiService* service);
    static int Stop(boost::shared_ptr<utils::lua::RunTime>& runtime, const utils::lua::ObjectRefList& args,
                    const boost::function<bool()>& isCancelled);

private:
    void DetachHooks();

    std::string scriptPath_;
    boost::shared_ptr<utils::lua::LuaModuleContext> context_;
    bool hookInstalled_ = false;
    bool loadAttempted_ = false;
    std::string logTag_;
};

}  // namespace lua_cdi
}  // namespace device_db
