// The recording side of the media routes: recordings started and ended over
// HTTP are event recordings of the archive recording's place. In a build
// without that place the hooks stay empty and the routes answer 503.
#include <memory>
#include <string>

#include <cc_http_media/media_hooks.h>
#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>

#include "CamCore/main_app.h"
#include "live_streams.h"

namespace CamCore {
namespace {

// The record place's service while the core runs, with the module held.
struct Recording {
    std::shared_ptr<CoreModule> module;
    RecordService* service = nullptr;
};

Recording RecordingOf(CMainApp* app) {
    Recording r;
    r.module = app->GetModule(Place::kRecordManager);
    r.service = dynamic_cast<RecordService*>(r.module.get());
    return r;
}

void Refused(const char* op, const utils::StreamId& camera) {
    ORV_LOG(ccdll, ::orvlog::Warning) << "media routes: " << op << ": archive recording is not running, camera "
                                      << camera.AsInt() << " is not recorded";
}

}  // namespace

void FillRecordingMediaHooks(cc_http_backend::MediaHooks& hooks, const CoreContext& ctx) {
    CMainApp* app = ctx.app;
    if (!app || !GetModuleFactory(Place::kRecordManager)) return;
    hooks.eventRecord = [app](const std::string& name, const utils::StreamId& camera, uint32_t durationMs,
                              const std::string& replyType, const Json::Value& replyData) {
        Recording r = RecordingOf(app);
        if (!r.service || !r.service->EventRecord(name, camera, durationMs, replyType, replyData))
            Refused("EventRecord", camera);
    };
    hooks.eventRecordRemove = [app](const std::string& name, const utils::StreamId& camera) {
        Recording r = RecordingOf(app);
        if (!r.service || !r.service->EventRecordRemove(name, camera)) Refused("EventRecordRemove", camera);
    };
}

}  // namespace CamCore
