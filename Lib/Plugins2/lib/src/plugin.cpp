#include "plugins2/plugin.h"

#include <stdexcept>

namespace Koravel {
namespace Plugin {

void Manager::registerPlugin(const std::string& name, const std::shared_ptr<AbstractPlugin>& plugin) {
    if (!plugin) throw std::invalid_argument("Manager::registerPlugin: null plugin for '" + name + "'");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    plugins_[name] = plugin;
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
