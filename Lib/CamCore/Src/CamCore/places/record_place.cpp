// The archive recording in its place: the recording modes of the cameras
// (continuous, detection, disabled), manual recordings, and the record
// counter and controller behind them. Made at the facade's Create and again
// at a start after a stop; the runner sets each camera's mode after the
// start. Sound detection is reached through the sound detector's place at
// each call, so a build without one simply has no sound events.
#include <memory>
#include <mutex>

#include <archive_recording/archive_record_manager.h>
#include <archive_recording/archive_record_stream.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "CamCore/sound_detector_users.h"

namespace CamCore {
namespace {

class SoundPlaceDetector : public SoundDetectorUsers {
public:
    explicit SoundPlaceDetector(CMainApp* app) : app_(app) {}
    bool StartSoundDetector(const utils::StreamId& stream) override {
        std::shared_ptr<CoreModule> m = app_ ? app_->GetModule(Place::kSoundDetector) : nullptr;
        auto* s = dynamic_cast<SoundService*>(m.get());
        return s && s->StartSoundDetector(stream);
    }
    void StopSoundDetector(const utils::StreamId& stream) override {
        std::shared_ptr<CoreModule> m = app_ ? app_->GetModule(Place::kSoundDetector) : nullptr;
        if (auto* s = dynamic_cast<SoundService*>(m.get())) s->StopSoundDetector(stream);
    }

private:
    CMainApp* app_;
};

// The HTTP handlers and the cloud session may call the service while the
// facade's control thread makes or releases the manager: each call works on
// its own reference, taken under the lock.
class RecordPlace : public CoreModule, public RecordService {
public:
    explicit RecordPlace(const CoreContext& ctx) : sound_(ctx.app) {}

    bool Create(const CoreContext& ctx) override {
        if (!ctx.bus) return false;
        const CommonArchiveSettings common = ctx.settings ? ctx.settings->commonArchive : CommonArchiveSettings();
        auto made = std::make_shared<cc_archive::ArchiveRecordManager>(common, ctx.bus, sound_);
        std::lock_guard<std::mutex> lock(mutex_);
        manager_ = made;
        return true;
    }
    void Destroy(const CoreContext&) override {
        std::shared_ptr<cc_archive::ArchiveRecordManager> gone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gone.swap(manager_);
        }
    }

    bool SetRecordState(const utils::StreamId& camera, int state, int64_t sinceMs = -1) override {
        auto m = Manager();
        if (!m || !camera.IsValid()) return false;
        m->SetRecordState(camera, static_cast<cc_archive::RecordState>(state),
                          sinceMs >= 0 ? boost::make_optional(sinceMs) : boost::none);
        return true;
    }
    void ManualRecordStart(const utils::StreamId& camera, const std::string& initiator) override {
        if (auto m = Manager()) m->ManualRecordStart(camera, initiator);
    }
    void ManualRecordStop(const utils::StreamId& camera, const std::string& initiator) override {
        if (auto m = Manager()) m->ManualRecordStop(camera, initiator);
    }
    int GetRecordState(const utils::StreamId& camera) const override {
        auto m = Manager();
        return m ? m->GetRecordState(camera) : 0;
    }
    bool IsStateExists(const utils::StreamId& camera) const override {
        auto m = Manager();
        return m && m->IsStateExists(camera);
    }
    bool EventRecord(const std::string& name, const utils::StreamId& camera, uint32_t durationMs,
                     const std::string& replyType, const Json::Value& replyData) override {
        auto m = Manager();
        if (!m) return false;
        m->EventRecord(name, camera, durationMs, replyType, replyData);
        return true;
    }
    bool EventRecordRemove(const std::string& name, const utils::StreamId& camera) override {
        auto m = Manager();
        if (!m) return false;
        m->EventRecordRemove(name, camera);
        return true;
    }

private:
    std::shared_ptr<cc_archive::ArchiveRecordManager> Manager() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return manager_;
    }

    SoundPlaceDetector sound_;
    mutable std::mutex mutex_;
    std::shared_ptr<cc_archive::ArchiveRecordManager> manager_;
};

const BuiltInModule kRecordManager(Place::kRecordManager,
                                   [](const CoreContext& ctx) { return std::make_shared<RecordPlace>(ctx); });
// The threads that run the records' steps and watch for their cameras' first frames.
const AtCoreEnd kRecordWorkers(30, [] { cc_archive::StopRecordWorkers(); });

}  // namespace
}  // namespace CamCore
