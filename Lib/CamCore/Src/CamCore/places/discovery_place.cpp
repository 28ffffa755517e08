// LAN discovery in its places: the engine with exclusive access for the life
// of the created core, and the discovery commands from every start to its
// stop.
#include <cc_cdi/discovery/commands.h>
#include <cc_cdi/discovery/engine.h>

#include <stdexcept>

#include "CamCore/module_places.h"
#include "utils/legacy/ccdll_logger.h"
#include <orvlog/logger.h>

namespace CamCore {
namespace {

class DiscoveryPlace : public CoreModule, public DiscoveryService {
public:
    bool Create(const CoreContext&) override {
        session_.reset(new cc_discovery::ExclusiveSession);
        return true;
    }
    // The blocking search, which the core's exclusive access refuses while
    // the core exists.
    bool Run(std::vector<Json::Value>* devices) override {
        boost::shared_ptr<cc_discovery::Discovery> engine = cc_discovery::Discovery::InstanceIfCreated();
        std::vector<discovery::BasicDevice> found;
        if (!engine || !engine->Run(found)) return false;
        for (const discovery::BasicDevice& d : found) devices->push_back(cc_discovery::MakeDeviceJson(d));
        return true;
    }

private:
    std::unique_ptr<cc_discovery::ExclusiveSession> session_;
};

class DiscoveryCommandsPlace : public CoreModule {
public:
    bool Create(const CoreContext& ctx) override {
        try {
            handler_.reset(new cc_discovery::DiscoveryCommandHandler(ctx.bus));
        } catch (const std::exception& e) {
            ORV_LOG(ccdll, ::orvlog::Error) << "DiscoveryCommandsPlace::Create: " << e.what();
        }
        return true;
    }
    void Stop(const CoreContext&) override { handler_.reset(); }

private:
    std::unique_ptr<cc_discovery::DiscoveryCommandHandler> handler_;
};

const BuiltInModule kDiscovery(Place::kDiscovery, [](const CoreContext&) { return std::make_shared<DiscoveryPlace>(); });
const BuiltInModule kDiscoveryCommands(Place::kDiscoveryCommands,
                                       [](const CoreContext&) { return std::make_shared<DiscoveryCommandsPlace>(); });

}  // namespace
}  // namespace CamCore
