#include "plugins2/plugin.h"

#include <atomic>
#include <stdexcept>

#include <utils/logging.h>

namespace Koravel {
namespace Plugin {

void Manager::registerPlugin(const std::string& name, const std::shared_ptr<AbstractPlugin>& plugin) {
    if (!plugin) throw std::invalid_argument("Manager::registerPlugin: null plugin for '" + name + "'");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    plugins_[name] = plugin;
}

namespace {

class AdhocChain : public AbstractPlugin {
public:
    AdhocChain(std::shared_ptr<AbstractPlugin> first, std::shared_ptr<AbstractPlugin> then)
        : first_(std::move(first)), then_(std::move(then)) {}
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override {
        std::string own;
        if (!first_->run(method, args, &own)) return false;
        return then_ ? then_->run(method, args, reply) : true;
    }
    std::string getType() const override { return first_->getType(); }

private:
    std::shared_ptr<AbstractPlugin> first_;
    std::shared_ptr<AbstractPlugin> then_;
};

}  // namespace

void Manager::registerAdhocPlugin(const std::string& name, const std::shared_ptr<AbstractPlugin>& plugin) {
    if (!plugin) throw std::invalid_argument("Manager::registerAdhocPlugin: null plugin for '" + name + "'");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = plugins_.find(name);
    plugins_[name] = std::make_shared<AdhocChain>(plugin, it == plugins_.end() ? nullptr : it->second);
}

int LoadPluginsFromDirectory(const std::string& folder, const std::string&, const std::string&, Manager&) {
    static std::atomic<bool> said{false};
    if (!folder.empty() && !said.exchange(true))
        ORV_LOG(utils, ::orvlog::Info) << "<plugins> plug-in descriptor files are not loaded: " << folder;
    return 0;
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
