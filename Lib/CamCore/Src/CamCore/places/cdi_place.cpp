// The device command manager in its place: made at Create (it makes the
// context "CdiCtx"), cancelled by the stop, stopped with its services by the
// teardown.
#include <boost/make_shared.hpp>
#include <cc_cdi/cdi_manager.h>
#include <cdi_services/cdi_services.h>

#include "CamCore/module_places.h"
#include "live_streams.h"
#include "utils/mbus/msgbus.h"

namespace CamCore {
namespace {

class CdiPlace : public CoreModule, public CdiManagerService {
public:
    bool Create(const CoreContext& ctx) override {
        // The Lua, plate-list and access-control services are in the
        // registry once their library is loaded.
        static const std::size_t services = cdi_services::RegisteredFactories();
        (void)services;
        manager_ = boost::make_shared<cc_cdi::CdiManager>(ctx.bus, ctx.sharedStorage);
        // A camera is the server's while it has its streams.
        if (std::shared_ptr<cc_stream::MediaStreamManager> streams = LiveStreamManagerFor(ctx))
            manager_->SetCameraCheck([streams](const cc_cdi::Id& unit) {
                int id = 0;
                return cc_cdi::ParseStrictInt(unit, &id) && streams->CheckStreamIndex(utils::StreamId(id));
            });
        bus_ = ctx.bus;
        return true;
    }
    void Stop(const CoreContext&) override {
        if (manager_) manager_->Cancel();
    }
    void Destroy(const CoreContext&) override {
        if (manager_) manager_->Stop();
        manager_.reset();
    }
    ~CdiPlace() override {
        if (manager_) manager_->Stop();
    }
    size_t UnregisterServices(const std::string& id) override {
        if (!manager_) return 0;
        const std::vector<boost::shared_ptr<cc_cdi::Service>> services = manager_->DbgGetServices(id);
        for (const boost::shared_ptr<cc_cdi::Service>& s : services)
            bus_->Post(cc_cdi::kSrvUnregMsg, s, utils::mbus::MsgParams());
        return services.size();
    }

private:
    boost::shared_ptr<cc_cdi::CdiManager> manager_;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
};

const BuiltInModule kCdi(Place::kCdiManager, [](const CoreContext&) { return std::make_shared<CdiPlace>(); });

}  // namespace
}  // namespace CamCore
