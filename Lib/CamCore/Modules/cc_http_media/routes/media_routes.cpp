#include "cc_http_media/media_routes.h"

#include <cc_http/request_query.h>
#include <cc_http_media/request_arguments.h>
#include <cc_http/url_router.h>

#include "cc_http_media/archive_handler.h"
#include "cc_http_media/archive_list_handlers.h"
#include "cc_http_media/live_handlers.h"
#include "cc_http_media/recording_handlers.h"

namespace cc_http_backend {

namespace {

// Every media route names its camera: one the server does not have is
// answered 404 before the route starts anything for it. The routes that read
// recordings also take a camera that is gone but whose archive is still open,
// so its recordings stay listed and play after it was removed.
template <class H, bool kRecordingsOfRemoved = false>
class KnownCameraOnly : public H {
public:
    template <class... Args>
    KnownCameraOnly(http_backend::HttpSession& s, std::shared_ptr<const MediaHooks> hooks, const Args&... args)
        : H(s, args...), hooks_(std::move(hooks)) {}

    void HandleRequest() override {
        const RequestQuery query(this->session.GetRequest());
        const utils::StreamId id = CameraArgument(query);
        const bool known = !hooks_->knowsCamera || hooks_->knowsCamera(id) ||
                           (kRecordingsOfRemoved && hooks_->archiveHasCamera && hooks_->archiveHasCamera(id));
        if (!known)
            throw http_backend::HttpException(boost::beast::http::status::not_found,
                                              "camera " + query.GetValue<std::string>("camera") + " not found");
        H::HandleRequest();
    }

private:
    std::shared_ptr<const MediaHooks> hooks_;
};

}  // namespace

void AddMediaRoutes(UrlRouter& router, std::shared_ptr<const MediaHooks> hooks,
                    boost::shared_ptr<utils::mbus::MsgBus> bus) {
    if (!hooks)
        hooks = std::make_shared<const MediaHooks>();
    router.AddHandler<KnownCameraOnly<LiveHandler>>("/flv/live", hooks, hooks);
    router.AddHandler<KnownCameraOnly<LivePreviewHandler>>("/preview/live", hooks, hooks);
    router.AddHandler<KnownCameraOnly<ArchiveRecordingStartHandler>>("/archive/record_start", hooks, bus, hooks);
    router.AddHandler<KnownCameraOnly<ArchiveRecordingCommitHandler>>("/archive/record_commit", hooks, bus, hooks);
    router.AddHandler<KnownCameraOnly<ArchiveRecordingMetaAddHandler>>("/archive/record_meta_add", hooks, bus,
                                                                        hooks);
    router.AddHandler<KnownCameraOnly<ArchiveStartRecordingCmdHandler>>("/cmd/archive/record", hooks, hooks);
    router.AddHandler<KnownCameraOnly<ArchiveDaysHandler, true>>("/archive/days", hooks, hooks);
    router.AddHandler<KnownCameraOnly<ArchiveListHandler, true>>("/archive/list", hooks, hooks);
    router.AddHandler<KnownCameraOnly<ArchiveHandler, true>>("/flv/archive", hooks, hooks);
    router.AddHandler<KnownCameraOnly<ArchivePreviewHandler, true>>("/preview/archive", hooks, hooks);
}

}  // namespace cc_http_backend
