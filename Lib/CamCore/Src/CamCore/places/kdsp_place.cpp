// The device-protocol service in its place: made at Create, cancelled by the
// stop, released by the teardown. The device driver over it is not part of
// this build.
#include <kdsp/client.h>

#include "CamCore/module_places.h"

namespace CamCore {
namespace {

class KdspPlace : public CoreModule {
public:
    bool Create(const CoreContext& ctx) override {
        service_ = kdsp::Service::Create(ctx.bus);
        return static_cast<bool>(service_);
    }
    void Stop(const CoreContext&) override {
        if (service_) service_->Cancel();
    }
    void Destroy(const CoreContext&) override {
        if (service_) service_->Stop();
        service_.reset();
    }

private:
    std::shared_ptr<kdsp::Service> service_;
};

const BuiltInModule kKdsp(Place::kDeviceProtocol, [](const CoreContext&) { return std::make_shared<KdspPlace>(); });

}  // namespace
}  // namespace CamCore
