// The stream sniffers in their place. Dump files go into "dumps" in the work
// directory (the folder of the configuration file).
#include <mutex>

#include <cc_sniffer/sniffer.h>

#include "CamCore/module_places.h"

namespace CamCore {
namespace {

class SnifferPlace : public CoreModule, public SnifferService {
public:
    explicit SnifferPlace(const CoreContext& ctx) : settings_(ctx.settings) {}

    bool Add(const utils::StreamId& camera, int quality, const Json::Value& settings) override {
        Manager().Add(camera, static_cast<StreamQuality>(quality), settings);
        return true;
    }
    // The teardown removes every sniffer.
    void Stop(const CoreContext&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (manager_) manager_->RemoveAll();
    }

private:
    cc_sniffer::Manager& Manager() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!manager_) {
            const std::string& config = settings_->configPath;
            const size_t slash = config.rfind('/');
            if (slash == std::string::npos)
                manager_.reset(new cc_sniffer::Manager());
            else
                manager_.reset(new cc_sniffer::Manager(config.substr(0, slash) + "/dumps"));
        }
        return *manager_;
    }

    Settings* settings_;
    std::mutex mutex_;
    std::unique_ptr<cc_sniffer::Manager> manager_;
};

const BuiltInModule kSniffers(Place::kSniffers,
                              [](const CoreContext& ctx) { return std::make_shared<SnifferPlace>(ctx); });

}  // namespace
}  // namespace CamCore
