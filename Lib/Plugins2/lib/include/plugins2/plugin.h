// Named server plugins and the registry that finds them by name.
//
// The registry may be used from any thread: one recursive lock serialises
// registering, unregistering, look-ups, listings and the making of Lua
// contexts. Plugins are handed out as shared pointers and run outside the
// lock, each on the caller's thread, so a plugin being run stays alive when
// its name is registered anew meanwhile. Log lines go to the "utils" logger
// as "<koravel_plugin> ...".
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

namespace utils {
namespace lua {
class LuaModuleContext;
}
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace Koravel {
namespace Plugin {

// What a plug-in throws from run when one of its arguments has a wrong
// value: the command is answered 400 with this text, which names the member.
class BadArgument : public std::runtime_error {
public:
    explicit BadArgument(const std::string& what) : std::runtime_error(what) {}
};

class AbstractPlugin {
public:
    virtual ~AbstractPlugin() = default;
    // Runs the plugin; fills *reply and answers whether it succeeded.
    virtual bool run(const std::string& method, const Json::Value& args, std::string* reply) = 0;
    virtual std::string getType() const { return std::string(); }
};

class Manager : public std::enable_shared_from_this<Manager> {
public:
    Manager() = default;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // plugin must not be null; replaces what the name held.
    void registerPlugin(const std::string& name, const std::shared_ptr<AbstractPlugin>& plugin);
    // Chains plugin in front of what the name held (a stub answering true
    // when it held nothing): on each run plugin runs first with a reply of
    // its own; when it answers true the earlier plugin runs with the
    // caller's reply and gives the answer. Returns the chain now registered.
    std::shared_ptr<AbstractPlugin> registerAdhocPlugin(const std::string& name,
                                                        const std::shared_ptr<AbstractPlugin>& plugin);
    // A Lua plugin from a descriptor's "context" ("shared", the default, or
    // "private") and "handler" (else defaultHandler); false when nothing was
    // registered. Plugins of one shared handler share one Lua state.
    bool registerLuaPlugin(const std::string& name, const Json::Value& params, const std::string& defaultHandler);
    void unregisterPlugin(const std::string& name);
    // Empties the table; the shared Lua contexts stay.
    void unregisterAllPlugins();
    // Empty when no plugin has the name.
    std::shared_ptr<AbstractPlugin> getPlugin(const std::string& name) const;
    // In ascending byte order.
    std::vector<std::string> allPluginNames() const;

    // Publishes every plugin as the device command "invoke.<name>" through
    // one device service ("orv.cdi.srv.reg" on bus). The manager must be
    // owned by a shared pointer.
    void RegisterAsCdiService(const boost::shared_ptr<utils::mbus::MsgBus>& bus);

    // Lua handler scripts must resolve inside this folder once it is set
    // (the descriptor folder); a relative handler is taken from it.
    void SetLuaHandlerRoot(const std::string& folder);

private:
    mutable std::recursive_mutex mutex_;
    std::map<std::string, std::shared_ptr<AbstractPlugin>> plugins_;
    std::map<std::string, boost::shared_ptr<utils::lua::LuaModuleContext>> sharedLua_;
    std::string luaRoot_;
};

// Loads one descriptor file and registers its plugin under name; false (and
// one log line naming the file) when nothing was registered.
bool LoadPluginFromFile(const std::string& path, const std::string& pkstUrl, const std::string& defaultLuaHandler,
                        const std::string& name, Manager* manager);

// Loads the descriptor files ("*.json", in name order) of a folder into the
// manager; the number loaded. The folder and each file must belong to the
// server's user or root and be writable by no one else: an unsafe folder
// loads nothing, an unsafe file is skipped, and a name given by two files is
// kept from the first. Each refusal is one log line naming the file.
unsigned LoadPluginsFromDirectory(const std::string& dir, const std::string& pkstUrl,
                                  const std::string& defaultLuaHandler, Manager* manager);

}  // namespace Plugin
}  // namespace Koravel
