// The PTZ drivers in their place: made with the facade; Destroy stops every
// camera's command thread and empties the registry (a later configuration
// fills a new one). Commands from the HTTP route, the cloud session and the
// facade come through here, never while the registry is being destroyed.
#include <mutex>
#include <shared_mutex>

#include <ptz/ptz_device_manager.h>
#include <utils/url.h>

#include "CamCore/module_places.h"

namespace CamCore {
namespace {

class PtzPlace : public CoreModule, public PtzService {
public:
    void Destroy(const CoreContext&) override {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        CPtzDeviceManager::Destroy();
    }

    bool CreatePtzDevice(const utils::StreamId& camera, const std::string& url,
                         const utils::PropertyMap& properties) override {
        // The scheme is matched as written: no normalisation here.
        utils::Url parsed;
        if (!parsed.Parse(url, false)) return false;
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return static_cast<bool>(ptzManager()->CreatePtzDevice(camera, parsed, properties));
    }

    boost::optional<std::string> GetInfo(const utils::StreamId& camera) const override {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        boost::shared_ptr<PtzDevice> device = ptzManager()->GetPtzDevice(camera);
        if (!device) return boost::none;
        return device->GetInfo();
    }

    bool AddCommand(const REQUEST_PTZ_CONTROL& command) override {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return ptzManager()->AddCommand(command);
    }

private:
    mutable std::shared_mutex mutex_;
};

const BuiltInModule kPtz(Place::kPtz, [](const CoreContext&) { return std::make_shared<PtzPlace>(); });

}  // namespace
}  // namespace CamCore
