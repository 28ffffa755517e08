// The archive monitoring in its place: made after the archive manager and
// the recording modes, it reports the recording status of every archive and
// of each stream it records (written or not, last write, last error) with
// the stream's recording mode, as the archive status command answers it.
#include <memory>

#include <cc_archive/archive_manager.h>
#include <cc_archive/archive_monitoring.h>
#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"

#define CC_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)

namespace CamCore {
namespace {

class MonitoringPlace : public CoreModule, public ArchiveStatusService {
public:
    bool Create(const CoreContext& ctx) override {
        manager_ = cc_archive::GetMainArchiveManager();
        if (!manager_) {
            CC_LOG(Warning) << "archive monitoring: no archive manager, no recording status is reported";
            return true;
        }
        // The recording mode is asked of the recording place at each call; a
        // core without one reports every stream's mode as unknown.
        CMainApp* app = ctx.app;
        monitoring_ = std::make_unique<cc_archive::ArchiveMonitoring>(*manager_, [app](const utils::StreamId& s) {
            std::shared_ptr<CoreModule> m = app ? app->GetModule(Place::kRecordManager) : nullptr;
            auto* record = dynamic_cast<RecordService*>(m.get());
            return record ? record->GetRecordState(s) : -1;
        });
        return true;
    }
    void Destroy(const CoreContext&) override {
        monitoring_.reset();
        manager_.reset();
    }

    Json::Value RecordStatus(const utils::StreamId& camera) const override {
        return monitoring_ ? monitoring_->RecordStatus(camera) : Json::Value();
    }
    Json::Value RecordStatus() const override { return monitoring_ ? monitoring_->RecordStatus() : Json::Value(); }

private:
    std::shared_ptr<cc_archive::ArchiveManager> manager_;  // kept for the monitoring's reference
    std::unique_ptr<cc_archive::ArchiveMonitoring> monitoring_;
};

const BuiltInModule kArchiveMonitoring(Place::kArchiveMonitoring,
                                       [](const CoreContext&) { return std::make_shared<MonitoringPlace>(); });

}  // namespace
}  // namespace CamCore
