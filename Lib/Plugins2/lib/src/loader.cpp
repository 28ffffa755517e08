// Plug-in descriptor files: one plug-in per "<name>.json" file of the
// descriptor folder.
#include <algorithm>
#include <set>
#include <stdexcept>

#include <json/reader.h>

#include "plugins2/plugin.h"
#include "plugins2/plugin_kinds.h"
#include "utils/file.h"
#include "utils/file_ops.h"
#include "utils/logging.h"
#include "utils/lua/module_context.h"
#include "utils/string_utils.h"

#define PLUGIN_LOG(sev) UTILS_LOG(sev, "koravel_plugin")

namespace Koravel {
namespace Plugin {

bool LoadPluginFromFile(const std::string& path, const std::string& pkstUrl, const std::string& defaultLuaHandler,
                        const std::string& name, Manager* manager) {
    try {
        std::string text;
        if (!utils::ReadFile(path, &text)) throw std::runtime_error("read file error");
        Json::Value root;
        if (!Json::Reader().parse(text, root)) throw std::runtime_error("parse JSON error");
        if (!root.isObject()) throw std::runtime_error("the descriptor is not a JSON object");
        const std::string type = root["type"].asString();
        PLUGIN_LOG(Info) << "Loading plugin: name=`" << name << "', type=`" << type << "'";
        if (type == "stub") {
            manager->registerPlugin(name, std::make_shared<PluginStub>());
        } else if (type == "cli") {
            manager->registerPlugin(name, std::make_shared<PluginCLI>(root));
        } else if (type == "lua") {
            return manager->registerLuaPlugin(name, root, defaultLuaHandler);
        } else if (type == "pkst") {
            if (pkstUrl.empty()) throw std::runtime_error("PKST server URL is not specified");
            manager->registerPlugin(name, std::make_shared<PluginPkst>(name, pkstUrl));
        } else {
            throw std::runtime_error("unknown plugin type: " + type);
        }
        return true;
    } catch (const std::exception& e) {
        PLUGIN_LOG(Error) << "failed to load plugin from file " << path << ": " << e.what();
    }
    return false;
}

unsigned LoadPluginsFromDirectory(const std::string& dir, const std::string& pkstUrl,
                                  const std::string& defaultLuaHandler, Manager* manager) {
    if (dir.empty() || !manager) return 0;
    std::vector<std::string> entries;
    if (!utils::GetDirectoryContents(dir, &entries)) {
        PLUGIN_LOG(Info) << "failed to read plugin directory content: " << dir;
        return 0;
    }
    // Descriptors run commands and scripts as the server: only a folder that
    // no one else may change is read.
    try {
        utils::lua::CheckOwnerAndMode(dir, "plug-in folder");
    } catch (const std::exception& e) {
        PLUGIN_LOG(Error) << "no plug-in is loaded: " << e.what();
        return 0;
    }
    manager->SetLuaHandlerRoot(dir);
    std::sort(entries.begin(), entries.end());
    static const std::string kExtension = ".json";
    std::set<std::string> names;
    unsigned loaded = 0;
    for (const std::string& entry : entries) {
        if (entry.size() <= kExtension.size() ||
            entry.compare(entry.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
            continue;
        const std::string path = dir + "/" + entry;
        std::string name, rest;
        utils::SplitString(entry, ".", true, &name, &rest);
        if (name.empty()) {
            PLUGIN_LOG(Error) << "failed to load plugin from file " << path << ": the file name gives no plug-in name";
            continue;
        }
        if (!names.insert(name).second) {
            PLUGIN_LOG(Error) << "failed to load plugin from file " << path << ": the name '" << name
                              << "' is taken by an earlier file";
            continue;
        }
        try {
            utils::lua::CheckOwnerAndMode(path, "plug-in descriptor");
        } catch (const std::exception& e) {
            PLUGIN_LOG(Error) << "failed to load plugin from file " << path << ": " << e.what();
            continue;
        }
        if (LoadPluginFromFile(path, pkstUrl, defaultLuaHandler, name, manager)) ++loaded;
    }
    return loaded;
}

}  // namespace Plugin
}  // namespace Koravel
