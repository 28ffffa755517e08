// The external modules manager: loads every module of the modules folder
// once, keeps them loaded, and finds their query functions by name
// (server_plugins/ext_module_api.h gives the convention).
//
// Only files the server can trust are loaded: the folder must be absolute;
// the folder and each module must be owned by root or the server's user and
// writable by neither group nor others; a module must be a regular file
// (no symbolic link) and export the right version value. Each is opened by
// its descriptor, and its SHA-256 is logged.
//
// Threading: every operation runs under the manager's recursive mutex, held
// by a Lock for the caller's whole scope; Query keeps it while the module's
// function runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "CamCore/settings.h"
#include "server_plugins/ext_module_api.h"
#include "utils/mutex.h"

namespace utils {
class LibLoader;
}

namespace ext_modules {

class ExternalModulesManager {
public:
    explicit ExternalModulesManager(bool releaseOnDestroy);
    ~ExternalModulesManager();
    ExternalModulesManager(const ExternalModulesManager&) = delete;
    ExternalModulesManager& operator=(const ExternalModulesManager&) = delete;

    // Sets "externalModules" of the configuration to {"enabled": true,
    // "path": ":/modules"}.
    static void SetDefaultSettings(Json::Value* config);

    class Lock {
    public:
        explicit Lock(ExternalModulesManager* manager);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        // Configures the manager once; false (and a warning) afterwards.
        bool Setup(bool enabled, const std::string& path);
        bool Setup(const CamCore::Settings& settings) {
            return Setup(settings.externalModulesEnabled, settings.externalModulesPath);
        }
        // From a configuration's "externalModules" ("enabled" false and
        // "path" empty when missing).
        bool Setup(const Json::Value& config);
        void ReleaseModules();
        // The address of "run_<module>_<kind>_query", or null.
        void* FindQueryFunc(const std::string& module, const std::string& kind) const;
        // How many modules are loaded.
        size_t ModuleCount() const;

    private:
        ExternalModulesManager* m_;
    };

private:
    void LoadModules();
    void Release();

    bool configured_ = false;
    bool releaseOnDestroy_;
    mutable utils::ThreadMutex mutex_;
    std::string path_;
    std::vector<std::shared_ptr<utils::LibLoader>> modules_;
    mutable std::map<std::string, boost::optional<unsigned>> symbols_;
};

// The core's one manager.
ExternalModulesManager& GetMainAppExternalModulesManager();

// Asks the core's manager for the module's query function of the kind and
// calls it; null (and *result untouched) when no module exports it.
template <class T>
boost::shared_ptr<T> Query(const std::string& module, const std::string& kind, const utils::PropertyMap& params,
                           int* result) {
    ExternalModulesManager::Lock lock(&GetMainAppExternalModulesManager());
    void* fn = lock.FindQueryFunc(module, kind);
    if (!fn) return boost::shared_ptr<T>();
    boost::shared_ptr<T> out;
    const int code = reinterpret_cast<QueryFunc<T>>(fn)(params, &out);
    if (result) *result = code;
    return out;
}

}  // namespace ext_modules
