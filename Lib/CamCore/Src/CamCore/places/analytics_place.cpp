// The analytics processor manager in its place: processors are added while
// the runner configures the cameras, initialised when the core starts and
// stopped when it stops. They read the live streams through their own
// reader manager and feed "viewport" cameras through the facade.
#include <memory>

#include <cc_streams/media_reader_manager.h>
#include <cc_streams/media_stream_manager.h>
#include <cc_vca/processor_manager.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "live_streams.h"

namespace CamCore {
namespace {

class AnalyticsPlace : public CoreModule, public AnalyticsService {
public:
    explicit AnalyticsPlace(const CoreContext& ctx) {
        std::shared_ptr<cc_stream::MediaStreamManager> streams = LiveStreamManagerFor(ctx);
        std::shared_ptr<cc_stream::MediaReaderManager> readers(
            new cc_stream::MediaReaderManager(*streams, LiveTranscoderFor(ctx)),
            [streams](cc_stream::MediaReaderManager* m) { delete m; });
        cc_vca::CoreAccess core;
        core.stream = [streams](const utils::StreamId& id, StreamQuality q) { return streams->GetVideoStream(id, q); };
        core.nearest = [streams](const utils::StreamId& id, const cc_stream::Size& size) {
            return streams->GetVideoStreamNearestResolution(id, size);
        };
        core.rawReader = [readers](const cc_stream::StreamKey& key) { return readers->GetVideoRawReader(key, false); };
        CMainApp* app = ctx.app;
        core.acquireOut = [app](const utils::StreamId& id, int quality) -> std::shared_ptr<OutFrameStream> {
            return app ? app->AcquireOutFrameStream(id, quality) : nullptr;
        };
        manager_.reset(new cc_vca::ProcessorManager(ctx.bus, core));
    }

    bool Start(const CoreContext&) override {
        manager_->InitAll();
        return true;
    }
    void Stop(const CoreContext&) override { manager_->StopAndDeinitAll(); }

    bool AddProcessor(const utils::StreamId& camera, const std::string& name, const Json::Value& cameraSettings,
                      const Json::Value& globalSettings) override {
        cc_vca::ModuleSettings settings;
        settings.stream_config = cameraSettings;
        settings.global_config = globalSettings;
        return manager_->AddProcessor(camera, name, settings);
    }
    Json::Value GetAnalyticsInfo(const utils::StreamId& stream) const override {
        return cc_vca::GetAnalyticsInfo(stream, manager_.get());
    }
    Json::Value GetGlobalProcessorSettings(const std::string& module) const override {
        return manager_->GetGlobalProcessorSettings(module);
    }
    Json::Value GetStreamProcessorSettings(const std::string& module, const utils::StreamId& stream) const override {
        return manager_->GetStreamProcessorSettings(module, stream);
    }
    bool ResetStreamProcessorSettings(const std::string& module, const utils::StreamId& stream,
                                      const Json::Value& settings) override {
        return manager_->ResetStreamProcessorSettings(module, stream, settings);
    }

private:
    std::unique_ptr<cc_vca::ProcessorManager> manager_;
};

const BuiltInModule kAnalytics(Place::kAnalytics, [](const CoreContext& ctx) -> std::shared_ptr<CoreModule> {
    if (!ctx.bus) return nullptr;
    return std::make_shared<AnalyticsPlace>(ctx);
});

}  // namespace
}  // namespace CamCore
