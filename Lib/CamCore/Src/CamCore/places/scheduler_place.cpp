// The recording scheduler in its place: made with the facade, ticking
// between the core's start and stop. It switches recording modes through
// the archive recording's place and checks cameras against the live streams.
#include <memory>

#include <detectors/scheduler_manager.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "live_streams.h"

namespace CamCore {
namespace {

class SchedulerPlace : public CoreModule, public SchedulerService {
public:
    explicit SchedulerPlace(const CoreContext& ctx) {
        std::shared_ptr<cc_stream::MediaStreamManager> streams = LiveStreamManagerFor(ctx);
        CMainApp* app = ctx.app;
        CSchedulerManager::Hooks hooks;
        hooks.checkStreamIndex = [streams](const utils::StreamId& s) { return streams->CheckStreamIndex(s); };
        hooks.setRecordState = [app](const utils::StreamId& s, int state) {
            std::shared_ptr<CoreModule> m = app ? app->GetModule(Place::kRecordManager) : nullptr;
            if (auto* r = dynamic_cast<RecordService*>(m.get())) r->SetRecordState(s, state);
        };
        scheduler_.reset(new CSchedulerManager(hooks));
    }

    bool Start(const CoreContext&) override { return scheduler_->Start(); }
    void Stop(const CoreContext&) override { scheduler_->Stop(); }

    bool AddTask(const utils::StreamId& camera, const utils::DayInterval& interval) override {
        return scheduler_->AddTask(camera, interval);
    }
    void DeleteTaskList(const utils::StreamId& camera) override { scheduler_->DeleteTaskList(camera); }
    void DeleteAllTasks() override { scheduler_->DeleteAllTasks(); }
    bool ScheduleExists(const utils::StreamId& camera) const override { return scheduler_->ScheduleExists(camera); }

private:
    std::unique_ptr<CSchedulerManager> scheduler_;
};

const BuiltInModule kScheduler(Place::kScheduler,
                               [](const CoreContext& ctx) { return std::make_shared<SchedulerPlace>(ctx); });

}  // namespace
}  // namespace CamCore
