// "/preview/live": one current picture of a camera as a 640 x 480 JPEG.
#include <boost/format.hpp>

#include <cc_http/converter_info.h>
#include <cc_http/request_query.h>
#include <cc_http_media/request_arguments.h>

#include "media_log.h"
#include "cc_http_media/live_handlers.h"

namespace http = boost::beast::http;

namespace cc_http_backend {

const std::vector<uint8_t> kDefaultPreview = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x03, 0x00, 0x91, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2C,
    0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x02, 0x03, 0x94, 0x8F, 0x56, 0x00, 0x3B};

std::atomic<int> LivePreviewHandler::active_{0};

LivePreviewHandler::LivePreviewHandler(http_backend::HttpSession& s, MediaHooksPtr h) : LiveBase(s, std::move(h)) {}

LivePreviewHandler::~LivePreviewHandler() {
    StopReader();  // before this object's members and overrides go
}

void LivePreviewHandler::HandleRequest() {
    response->set(http::field::pragma, "no-cache");
    response->set(http::field::cache_control, "max-age=1, s-maxage=1, no-cache, no-store, must-revalidate");
    response->set(http::field::accept_ranges, "bytes");

    const RequestQuery query(session.GetRequest());
    REQUEST_VIDEO_EX request;
    request.stream = CameraArgument(query).AsInt();
    request.videoCodec = 6;
    request.width = 640;
    request.height = 480;
    request.fps = 5;
    request.gop = 10;
    request.videoBitrate = 500;
    request.audioCodec = -1;
    request.frameTime = 0;
    request.quality = 1;
    request.zoomX = 0;
    request.zoomY = 0;
    request.zoomSize = 100;

    // Each preview runs a JPEG transcoder: a burst of requests must not start
    // one per request.
    if (!slot_.Take(hooks->maxConcurrentPreviews))
        throw http_backend::HttpException(http::status::service_unavailable, "Too many previews at once.");

    info_ = MakeConverterInfo(request, true, true);
    readerName_ = (boost::format("LivePreviewHandler_%1%%2%") % sessionName % ("s#" + std::to_string(request.stream))).str();
    // Just after a start the camera has no picture yet: wait for its first.
    const utils::StreamId camera = utils::StreamId::FromInt(request.stream);
    if (StreamPending(camera, 1)) {
        WaitForStream(camera, 1);
        return;
    }
    if (!RunReader(0, info_, true, readerName_)) {
        SendDefaultPreview();
        return;
    }
    ArmFirstFrameDeadline();
}

void LivePreviewHandler::OnStreamWaitEnded(bool known) {
    if (known) {
        if (RunReader(0, info_, true, readerName_)) {
            ArmFirstFrameDeadline();
            return;
        }
        auto guard = LockSession();
        if (guard)
            SendDefaultPreview();
        return;
    }
    AnswerNoFrame("OnStreamWaitEnded", hooks->streamWaitMs);
}

void LivePreviewHandler::AnswerNoFrame(const char* wait, int64_t ms) {
    auto guard = LockSession();
    if (!guard || answered_)
        return;
    answered_ = true;
    slot_.Release();
    // The camera's own failure is its source's error line; the viewer's
    // answer is a consequence of it.
    ORV_LOG_WARNING(cc_http_media) << "a preview got no picture within " << ms << " ms";
    ORV_LOG_DEBUG(cc_http_media) << "<" << sessionName << "> " << wait << ": no picture within " << ms << " ms";
    SetErrorResponse(http::status::gateway_timeout, "No frame from the camera.");
    response->prepare_payload();
    session.Send(response, {});
}

void LivePreviewHandler::SendDefaultPreview() {
    if (answered_)
        return;
    answered_ = true;
    slot_.Release();
    response->keep_alive(false);
    response->set(http::field::content_type, "image/gif");
    response->body().assign(kDefaultPreview.begin(), kDefaultPreview.end());
    response->prepare_payload();
    session.Send(response, {});
}

bool LivePreviewHandler::ContinueAfterParamsChanged(const MediaMeta&) {
    if (!paramsSeen_) {
        paramsSeen_ = true;
        return true;
    }
    auto guard = LockSession();
    if (guard)
        SendDefaultPreview();
    return false;
}

bool LivePreviewHandler::CheckFrame(const MediaMeta&) { return true; }

bool LivePreviewHandler::PackFrame(const MediaPacket& packet) {
    if (packet.size > 0 && packet.data) {
        auto guard = LockSession();
        if (guard && !answered_) {
            response->set(http::field::content_type, "image/jpeg");
            response->body().assign(reinterpret_cast<const char*>(packet.data), packet.size);
        }
    }
    return true;
}

bool LivePreviewHandler::SendFrame() {
    DisarmFirstFrameDeadline();
    auto guard = LockSession();
    if (!guard || answered_)
        return false;
    if (!response->body().empty()) {
        answered_ = true;
        slot_.Release();
        response->prepare_payload();
        session.Send(response, {});
        return true;
    }
    SendDefaultPreview();
    return false;
}

void LivePreviewHandler::OnFirstFrameDeadline() {
    CancelReader();
    AnswerNoFrame("OnFirstFrameDeadline", hooks->firstFrameTimeoutMs);
}

}  // namespace cc_http_backend
