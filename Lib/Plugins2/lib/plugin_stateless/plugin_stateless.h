// A plain function served as a plug-in: it keeps no state, so any number of
// threads may run it at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <json/value.h>
#include <plugins2/plugin.h>

namespace Koravel {
namespace Plugin {

class PluginStateless : public AbstractPlugin {
public:
    using RunFunction = std::function<bool(const std::string& method, const Json::Value& args, std::string* reply)>;

    // fn must not be empty.
    static std::shared_ptr<AbstractPlugin> Create(RunFunction fn);
    explicit PluginStateless(RunFunction fn) : fn_(std::move(fn)) {}
    ~PluginStateless() override = default;
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override {
        return fn_(method, args, reply);
    }

private:
    RunFunction fn_;
};

}  // namespace Plugin
}  // namespace Koravel
