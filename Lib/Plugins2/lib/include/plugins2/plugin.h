// Named server plugins and the registry that finds them by name.
// The registry may be used from any thread; plugins are handed out as shared
// pointers and run outside its lock, each on the caller's thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

namespace Koravel {
namespace Plugin {

class AbstractPlugin {
public:
    virtual ~AbstractPlugin() = default;
    // Runs the plugin; fills *reply and answers whether it succeeded.
    virtual bool run(const std::string& method, const Json::Value& args, std::string* reply) = 0;
    virtual std::string getType() const { return std::string(); }
};

class Manager {
public:
    // plugin must not be null; replaces what the name held.
    void registerPlugin(const std::string& name, const std::shared_ptr<AbstractPlugin>& plugin);
    // Chains plugin in front of what the name held (a stub answering true
    // when it held nothing): on each run plugin runs first with a reply of
    // its own; when it answers true the earlier plugin runs with the
    // caller's reply and gives the answer.
    void registerAdhocPlugin(const std::string& name, const std::shared_ptr<AbstractPlugin>& plugin);
    // Empty when no plugin has the name.
    std::shared_ptr<AbstractPlugin> getPlugin(const std::string& name) const;
    std::vector<std::string> allPluginNames() const;

private:
    mutable std::recursive_mutex mutex_;
    std::map<std::string, std::shared_ptr<AbstractPlugin>> plugins_;
};

// Loads the plug-in descriptor files of a folder into the manager; the
// number loaded. Descriptor files are not read yet: this loads none.
int LoadPluginsFromDirectory(const std::string& folder, const std::string& pkstUrl, const std::string& luaHandler,
                             Manager& manager);

}  // namespace Plugin
}  // namespace Koravel
