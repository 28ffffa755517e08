// The external modules and the cloud's file and HTTP proxy commands in their
// places. The modules are set up once per process (a later core keeps
// them); the archive manager, the protocol registry and the LAN discovery
// ask them through the manager.
#include <cc_archive/archive_manager.h>
#include <cc_cdi/discovery/discovery.h>
#include <cc_cdi/discovery/engine.h>
#include <orvlog/logger.h>
#include <utils/logging.h>
#include <server_plugins/ext_modules.h>
#include <server_plugins/file_proxy.h>
#include <server_plugins/http_proxy.h>
#include <server_plugins/sysmonitor.h>

#include "CamCore/module_places.h"
#include "module_holder.h"
#include "CamCore/settings.h"

namespace CamCore {
namespace {

class ExternalModulesPlace : public CoreModule {
public:
    bool Create(const CoreContext& ctx) override {
        if (ctx.settings) {
            ext_modules::ExternalModulesManager::Lock lock(&ext_modules::GetMainAppExternalModulesManager());
            lock.Setup(*ctx.settings);
        }
        cc_archive::SetExternalArchiveQuery([](const std::string& module, const utils::PropertyMap& settings,
                                               boost::shared_ptr<video_arch2::AbstractRecStore>* archive) {
            int code = -4;
            try {
                *archive = ext_modules::Query<video_arch2::AbstractRecStore>(module, "async_archive", settings, &code);
            } catch (const std::exception& e) {
                ORV_LOG(utils, ::orvlog::Error) << "<ext_mod_manager> module " << module << " failed: " << e.what();
                return -1;
            }
            return code;
        });
        cc_discovery::SetExternalDiscoveryQuery([]() -> boost::shared_ptr<discovery::Discovery> {
            try {
                return ext_modules::Query<discovery::Discovery>("dahua_bridge", "discovery", utils::PropertyMap(),
                                                                nullptr);
            } catch (const std::exception& e) {
                ORV_LOG(utils, ::orvlog::Error) << "<ext_mod_manager> module dahua_bridge failed: " << e.what();
                return nullptr;
            }
        });
        return true;
    }
    void Destroy(const CoreContext&) override {
        cc_archive::SetExternalArchiveQuery(cc_archive::ExternalArchiveQuery());
        cc_discovery::SetExternalDiscoveryQuery(cc_discovery::ExternalDiscoveryQuery());
    }
};

const BuiltInModule kExternalModules(Place::kExternalModules,
                                     [](const CoreContext&) { return std::make_shared<ExternalModulesPlace>(); });

const BuiltInModule kFileProxy(Place::kFileProxyHandler, [](const CoreContext& ctx) {
    return std::make_shared<Holder<FileProxyRequestHandler>>(
        std::make_unique<FileProxyRequestHandler>(ctx.bus, ArchiveRoots(ctx)));
});

const BuiltInModule kHttpProxy(Place::kHttpProxyHandler, [](const CoreContext& ctx) {
    http_proxy::Options options;
    if (ctx.settings) options.allowedNetworks = ctx.settings->cloudProxyAllowedNetworks;
    return std::make_shared<Holder<HttpProxyRequestHandler>>(std::make_unique<HttpProxyRequestHandler>(ctx.bus, options));
});

const BuiltInModule kSysMonitor(Place::kSysMonitor, [](const CoreContext& ctx) {
    return std::make_shared<Holder<sysmonitor::SysMonitorCore>>(std::make_unique<sysmonitor::SysMonitorCore>(ctx.bus));
});

const BuiltInModule kSysMonMonitor(Place::kSysMonMonitor, [](const CoreContext& ctx) {
    return std::make_shared<Holder<sysmonitor::SysMonMonitor>>(std::make_unique<sysmonitor::SysMonMonitor>(ctx.bus));
});

}  // namespace
}  // namespace CamCore
