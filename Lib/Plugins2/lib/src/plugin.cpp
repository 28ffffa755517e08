#include "plugins2/plugin.h"

#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "plugins2/plugin_kinds.h"
#include "utils/file.h"
#include "utils/logging.h"
#include "utils/lua/module_context.h"

#define PLUGIN_LOG(sev) UTILS_LOG(sev, "koravel_plugin")

namespace Koravel {
namespace Plugin {

namespace {

// The ad hoc plug-in reacts first and may veto the call; the answer comes
// from the plug-in it was put in front of.
class AdhocPluginWrapper : public AbstractPlugin {
public:
    AdhocPluginWrapper(std::shared_ptr<AbstractPlugin> adhoc, std::shared_ptr<AbstractPlugin> base)
        : adhoc_(std::move(adhoc)), base_(std::move(base)) {}
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override {
        std::string own;
        if (!adhoc_->run(method, args, &own)) return false;
        return base_->run(method, args, reply);
    }

private:
    std::shared_ptr<AbstractPlugin> adhoc_;
    std::shared_ptr<AbstractPlugin> base_;
};

std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace

void Manager::registerPlugin(const std::string& name, const std::shared_ptr<AbstractPlugin>& plugin) {
    if (!plugin) throw std::invalid_argument("Manager::registerPlugin: null plugin for '" + name + "'");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    plugins_[name] = plugin;
}

std::shared_ptr<AbstractPlugin> Manager::registerAdhocPlugin(const std::string& name,
                                                             const std::shared_ptr<AbstractPlugin>& plugin) {
    if (!plugin) throw std::invalid_argument("Manager::registerAdhocPlugin: null plugin for '" + name + "'");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = plugins_.find(name);
    std::shared_ptr<AbstractPlugin> base = it == plugins_.end() ? std::make_shared<PluginStub>() : it->second;
    std::shared_ptr<AbstractPlugin> wrapper = std::make_shared<AdhocPluginWrapper>(plugin, base);
    plugins_[name] = wrapper;
    return wrapper;
}

void Manager::SetLuaHandlerRoot(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    luaRoot_ = folder;
}

bool Manager::registerLuaPlugin(const std::string& name, const Json::Value& params,
                                const std::string& defaultHandler) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string context = params["context"].asString();
    std::string handler = utils::NormalizePath(params["handler"].asString());
    if (context.empty()) context = "shared";
    if (handler.empty()) handler = defaultHandler;
    if (handler.empty()) {
        PLUGIN_LOG(Error) << "Create lua plugin '" << name << "' failed: default lua handler path is empty";
        return false;
    }
    if (context != "shared" && context != "private") {
        PLUGIN_LOG(Error) << "Plugin '" << name << "': got invalid context: '" << context << "'";
        return false;
    }
    if (!luaRoot_.empty()) {
        // A descriptor names a script of its own folder: the handler is taken
        // from there and must not lead out of it (no "..", no symbolic link
        // that points elsewhere).
        if (handler[0] != '/') handler = luaRoot_ + "/" + handler;
        const std::string root = RealPath(luaRoot_);
        const std::string real = RealPath(handler);
        if (root.empty() || real.empty() || real.compare(0, root.size() + 1, root + "/") != 0) {
            PLUGIN_LOG(Error) << "Plugin '" << name << "': the handler '" << handler
                              << "' is not a file inside the plug-in folder " << luaRoot_;
            return false;
        }
        handler = real;
    }
    boost::shared_ptr<utils::lua::LuaModuleContext> ctx;
    if (context == "shared") {
        boost::shared_ptr<utils::lua::LuaModuleContext>& shared = sharedLua_[handler];
        if (!shared) shared = PluginLua::MakeContext(handler);
        ctx = shared;
    } else {
        ctx = PluginLua::MakeContext(handler);
    }
    plugins_[name] = std::make_shared<PluginLua>(name, ctx);
    PLUGIN_LOG(Info) << "Lua plugin '" << name << "' with '" << context << "' context has been loaded";
    return true;
}

void Manager::unregisterPlugin(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    plugins_.erase(name);
}

void Manager::unregisterAllPlugins() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    plugins_.clear();
}

std::shared_ptr<AbstractPlugin> Manager::getPlugin(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = plugins_.find(name);
    return it == plugins_.end() ? nullptr : it->second;
}

std::vector<std::string> Manager::allPluginNames() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& p : plugins_) names.push_back(p.first);
    return names;
}

}  // namespace Plugin
}  // namespace Koravel
