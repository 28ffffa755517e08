#include "cc_http_media/media_routes.h"

#include <cc_http/url_router.h>

#include "cc_http_media/archive_handler.h"
#include "cc_http_media/archive_list_handlers.h"
#include "cc_http_media/live_handlers.h"
#include "cc_http_media/recording_handlers.h"

namespace cc_http_backend {

void AddMediaRoutes(UrlRouter& router, std::shared_ptr<const MediaHooks> hooks,
                    boost::shared_ptr<utils::mbus::MsgBus> bus) {
    if (!hooks)
        hooks = std::make_shared<const MediaHooks>();
    router.AddHandler<LiveHandler>("/flv/live", hooks);
    router.AddHandler<LivePreviewHandler>("/preview/live", hooks);
    router.AddHandler<ArchiveRecordingStartHandler>("/archive/record_start", bus, hooks);
    router.AddHandler<ArchiveRecordingCommitHandler>("/archive/record_commit", bus, hooks);
    router.AddHandler<ArchiveRecordingMetaAddHandler>("/archive/record_meta_add", bus, hooks);
    router.AddHandler<ArchiveStartRecordingCmdHandler>("/cmd/archive/record", hooks);
    router.AddHandler<ArchiveDaysHandler>("/archive/days", hooks);
    router.AddHandler<ArchiveListHandler>("/archive/list", hooks);
    router.AddHandler<ArchiveHandler>("/flv/archive", hooks);
    router.AddHandler<ArchivePreviewHandler>("/preview/archive", hooks);
}

}  // namespace cc_http_backend
