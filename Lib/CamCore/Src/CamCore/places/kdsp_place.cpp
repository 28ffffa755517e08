// The device-protocol service in its place: made at Create together with its
// device driver, which the source manager then serves "kdsp" and
// "kdsp-local" channels with; cancelled by the stop, stopped (its I/O thread
// joined) by the teardown.
#include <boost/make_shared.hpp>
#include <kdsp/kdsp_mod.h>
#include <kdsp/service.h>

#include "CamCore/module_places.h"
#include "live_streams.h"

namespace CamCore {
namespace {

class KdspPlace : public CoreModule, public DeviceProtocolService {
public:
    bool Create(const CoreContext& ctx) override {
        service_ = kdsp::Service::Create(ctx.bus);
        AddLiveStreamProtocol(ctx, boost::make_shared<kdsp_mod::Protocol>(service_));
        return true;
    }
    void Stop(const CoreContext&) override {
        if (service_) service_->Cancel();
    }
    boost::shared_ptr<kdsp::Service> GetClientService() const override { return service_; }
    void Destroy(const CoreContext&) override {
        if (service_) service_->Stop();
        service_.reset();
    }

private:
    boost::shared_ptr<kdsp::Service> service_;
};

const BuiltInModule kKdsp(Place::kDeviceProtocol, [](const CoreContext&) { return std::make_shared<KdspPlace>(); });

}  // namespace
}  // namespace CamCore
