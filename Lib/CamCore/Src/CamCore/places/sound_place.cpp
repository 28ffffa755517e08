// The sound detector manager in its place: made with the facade over the
// live streams' decoded audio, its processing thread running between the
// core's start and stop. Event recording and the facade count users in and
// out of a stream's detector.
#include <memory>

#include <detectors/sound_detector_manager.h>

#include "CamCore/module_places.h"
#include "live_streams.h"

namespace CamCore {
namespace {

class SoundPlace : public CoreModule, public SoundService {
public:
    explicit SoundPlace(const CoreContext& ctx) {
        std::shared_ptr<cc_stream::MediaStreamManager> streams = LiveStreamManagerFor(ctx);
        std::shared_ptr<cc_stream::MediaReaderManager> readers(
            new cc_stream::MediaReaderManager(*streams, LiveTranscoderFor(ctx)),
            [streams](cc_stream::MediaReaderManager* m) { delete m; });
        manager_.reset(new CSoundDetectorManager(
            ctx.bus, [readers](const cc_stream::StreamKey& key) { return readers->GetAudioRawReader(key); }));
    }
    ~SoundPlace() override {
        if (started_) manager_->Destroy();
    }

    bool Start(const CoreContext&) override {
        if (started_) return true;
        started_ = manager_->Create();
        return started_;
    }
    void Stop(const CoreContext&) override {
        if (!started_) return;
        manager_->Destroy();
        started_ = false;
    }

    bool UpdateSoundDetector(const utils::StreamId& camera, int level,
                             const std::weak_ptr<CPreviewStreamCallback>& callback) override {
        return manager_->UpdateSoundDetector(camera, level, callback);
    }
    bool StartSoundDetector(const utils::StreamId& camera) override { return manager_->StartSoundDetector(camera); }
    void StopSoundDetector(const utils::StreamId& camera) override { manager_->StopSoundDetector(camera); }
    bool StopAllSoundDetectors() override {
        manager_->StopAllSoundDetectors();
        return true;
    }

private:
    std::unique_ptr<CSoundDetectorManager> manager_;
    bool started_ = false;
};

const BuiltInModule kSoundDetector(Place::kSoundDetector, [](const CoreContext& ctx) -> std::shared_ptr<CoreModule> {
    if (!ctx.bus) return nullptr;
    return std::make_shared<SoundPlace>(ctx);
});

}  // namespace
}  // namespace CamCore
