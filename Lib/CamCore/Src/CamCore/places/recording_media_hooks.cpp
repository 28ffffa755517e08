// The recording side of the media routes: recordings started and ended over
// HTTP are event requests of the archive recording, posted on the core bus
// as the record counter expects them ("event#" and the request's name, the
// core's pre- and post-recording times, the requester's reply type and data).
#include <memory>
#include <string>

#include <archive_recording/record_messages.h>
#include <cc_http_media/media_hooks.h>
#include <utils/mbus/msgbus.h>

#include "live_streams.h"

namespace CamCore {
namespace {

void PostRecordRequest(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const utils::StreamId& camera, bool on,
                       const cc_archive::ArchiveRecordMeta& meta, const std::string& replyType, const char* op) {
    if (!bus || !bus->Post(cc_archive::MakeRecordMsg(camera, on, meta, replyType), utils::mbus::MsgParams()))
        REC_LOG(Warning, "manager") << op << ": failed stream=" << camera.AsInt();
}

}  // namespace

void FillRecordingMediaHooks(cc_http_backend::MediaHooks& hooks, const CoreContext& ctx) {
    boost::shared_ptr<utils::mbus::MsgBus> bus = ctx.bus;
    const Settings* settings = ctx.settings;
    hooks.eventRecord = [bus, settings](const std::string& name, const utils::StreamId& camera, uint32_t durationMs,
                                      const std::string& replyType, const Json::Value& replyData) {
        cc_archive::ArchiveRecordMeta meta;
        meta.source = "event#" + name;
        if (durationMs != 0) meta.duration = durationMs;
        const CommonArchiveSettings common = settings ? settings->commonArchive : CommonArchiveSettings();
        meta.prerecord_time = common.preRecordTime;
        meta.postrecord_time = common.postRecordTime;
        meta.data = replyData;
        PostRecordRequest(bus, camera, true, meta, replyType, "EventRecord");
    };
    hooks.eventRecordRemove = [bus](const std::string& name, const utils::StreamId& camera) {
        cc_archive::ArchiveRecordMeta meta;
        meta.source = "event#" + name;
        PostRecordRequest(bus, camera, false, meta, std::string(), "EventRecordRemove");
    };
}

}  // namespace CamCore
