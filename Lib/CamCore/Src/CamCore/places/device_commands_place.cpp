// The device-details and LAN discovery commands in their places, made at
// every start (after the plug-in service) and released at every stop, and
// the discovery engine with exclusive access for the life of the created
// core.
#include <cc_cdi/discovery/commands.h>
#include <cc_cdi/discovery/engine.h>
#include <cc_cdi/device_details.h>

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

// A command handler made with the core's bus; when it cannot subscribe the
// server runs on without its commands.
template <class Handler>
class CommandPlace : public CoreModule {
public:
    bool Create(const CoreContext& ctx) override {
        try {
            handler_.reset(new Handler(ctx.bus));
        } catch (const std::exception& e) {
            ORV_LOG(ccdll, ::orvlog::Error) << "CommandPlace::Create: " << e.what();
        }
        return true;
    }
    void Stop(const CoreContext&) override { handler_.reset(); }

private:
    std::unique_ptr<Handler> handler_;
};

const BuiltInModule kDiscovery(Place::kDiscovery, [](const CoreContext&) { return std::make_shared<DiscoveryPlace>(); });
const BuiltInModule kDiscoveryCommands(Place::kDiscoveryCommands, [](const CoreContext&) {
    return std::make_shared<CommandPlace<cc_discovery::DiscoveryCommandHandler>>();
});
const BuiltInModule kInspection(Place::kInspection, [](const CoreContext&) {
    return std::make_shared<CommandPlace<cc_inspection::Executor>>();
});

}  // namespace
}  // namespace CamCore
