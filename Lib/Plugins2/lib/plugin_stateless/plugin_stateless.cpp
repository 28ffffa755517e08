#include "plugin_stateless.h"

#include <stdexcept>

namespace Koravel {
namespace Plugin {

std::shared_ptr<AbstractPlugin> PluginStateless::Create(RunFunction fn) {
    if (!fn) throw std::invalid_argument("PluginStateless::Create: empty function");
    return std::make_shared<PluginStateless>(std::move(fn));
}

}  // namespace Plugin
}  // namespace Koravel
