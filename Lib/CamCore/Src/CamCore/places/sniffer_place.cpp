// The stream sniffers in their place, over the sniffers of the live streams.
// Dump files of the configuration go into "dumps" in the work directory (the
// folder of the configuration file).
#include <cc_sniffer/sniffer.h>

#include "CamCore/module_places.h"
#include "live_streams.h"

namespace CamCore {
namespace {

class SnifferPlace : public CoreModule, public SnifferService {
public:
    explicit SnifferPlace(const CoreContext& ctx) : settings_(ctx.settings), sniffers_(LiveSniffersFor(ctx)) {}

    bool Add(const utils::StreamId& camera, int quality, const Json::Value& settings) override {
        const std::string& config = settings_->configPath;
        const size_t slash = config.rfind('/');
        if (slash != std::string::npos) sniffers_->SetDumpDir(config.substr(0, slash) + "/dumps");
        sniffers_->Add(camera, static_cast<StreamQuality>(quality), settings);
        return true;
    }
    bool AddFile(const utils::StreamId& camera, int quality, const std::string& path) override {
        sniffers_->AddFile(camera, static_cast<StreamQuality>(quality), path);
        return true;
    }
    // The teardown removes every sniffer.
    void Stop(const CoreContext&) override { sniffers_->RemoveAll(); }

private:
    Settings* settings_;
    std::shared_ptr<cc_sniffer::Manager> sniffers_;
};

const BuiltInModule kSniffers(Place::kSniffers,
                              [](const CoreContext& ctx) { return std::make_shared<SnifferPlace>(ctx); });

}  // namespace
}  // namespace CamCore
