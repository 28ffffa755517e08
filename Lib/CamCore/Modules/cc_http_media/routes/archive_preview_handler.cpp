// "/preview/archive": one JPEG of a camera's recording at a given time.
#include <atomic>

#include <cc_http/request_query.h>

#include "cc_http_media/archive_handler.h"
#include "cc_http_media/request_arguments.h"
#include "media_log.h"
#include "optional_argument.h"

namespace http = boost::beast::http;

namespace cc_http_backend {

namespace {
// Archive previews transcode to JPEG: at most the configured number at once.
std::atomic<int> activeArchivePreviews{0};
}  // namespace

ArchivePreviewHandler::ArchivePreviewHandler(http_backend::HttpSession& s, std::shared_ptr<const MediaHooks> h)
    : RequestHandler(s), ArchivePlayBase(std::move(h)), slot_(activeArchivePreviews) {}

ArchivePreviewHandler::~ArchivePreviewHandler() {
    if (task_)
        task_->Stop();
}

void ArchivePreviewHandler::OnCancelled() {
    RequestHandler::OnCancelled();
    {
        std::lock_guard<std::mutex> l(answerMutex_);
        MarkPlaybackCancelled();
    }
    CancelPlayback();
    if (task_)
        task_->Stop();
}

void ArchivePreviewHandler::HandleRequest() {
    const RequestQuery query(session.GetRequest());
    camera_ = CameraArgument(query);
    time_ = ArchiveRequestTime(query, "time");
    match_ = OptionalArgument(query, "match", std::string("exact"));
    if (!slot_.Take(hooks_->maxConcurrentPreviews))
        throw http_backend::HttpException(http::status::service_unavailable, "Too many previews at once.");
    std::weak_ptr<RequestHandler> weak = weak_from_this();
    auto onRecords = [weak](const std::vector<ArchiveRecord>& r) {
        std::shared_ptr<RequestHandler> self = weak.lock();
        if (!self)
            return;
        auto* h = static_cast<ArchivePreviewHandler*>(self.get());
        h->ProcessRecords(r);
        h->ReleaseSelf(std::move(self));
    };
    auto onError = [weak](int code, const std::string& text) {
        std::shared_ptr<RequestHandler> self = weak.lock();
        if (!self)
            return;
        auto* h = static_cast<ArchivePreviewHandler*>(self.get());
        h->Fail("ProcessError", "code: " + std::to_string(code) + "; message: " + text,
                500, "Internal Server Error");
        h->ReleaseSelf(std::move(self));
    };
    // The best stream the camera's records are made of.
    const int recorded = hooks_->recordedQualities ? hooks_->recordedQualities(camera_) : 0;
    quality_ = ArchiveQualityRecorded(recorded, 0) ? 0 : ArchiveQualityRecorded(recorded, 1) ? 1 : 2;
    if (hooks_->findRecordByTime)
        task_ = hooks_->findRecordByTime(camera_, quality_, time_, time_ + 60000, onRecords, onError);
    if (!task_)
        throw std::runtime_error("Failed to get the list of records");
}

void ArchivePreviewHandler::Fail(const char* op, const std::string& line, int status, const char* text) {
    ORV_LOG_ERROR(cc_http_media) << op << ": " << line;
    std::lock_guard<std::mutex> l(answerMutex_);
    if (PlaybackCancelled() || answered_)
        return;
    answered_ = true;
    slot_.Release();
    SetErrorResponse(http::status(status), text);
    session.Send(response, {});
}

void ArchivePreviewHandler::ProcessRecords(const std::vector<ArchiveRecord>& records) {
    if (!records.empty() && match_ != "exact") {
        const ArchiveRecord& first = records.front();
        if (first.startTime > time_)
            time_ = first.startTime + std::min<int64_t>((first.endTime - first.startTime) / 2, 1000);
    }
    for (const ArchiveRecord& r : records) {
        if (r.startTime <= time_ && time_ <= r.endTime) {
            const ArchivePlayParams params =
                MakeRequestArchivePlay(r, camera_, quality_, 25, 0, time_, {"mjpeg"}, {"none"},
                                       cc_stream::ZoomControl());
            std::weak_ptr<RequestHandler> weak = weak_from_this();
            const bool started = BeginPlayRecord(params, [weak] {
                std::shared_ptr<RequestHandler> self = weak.lock();
                if (self) {
                    auto* h = static_cast<ArchivePreviewHandler*>(self.get());
                    h->PostNextFrameReady();
                    h->ReleaseSelf(std::move(self));
                }
            });
            // A record that cannot be played still gets an answer.
            if (!started)
                Fail("ProcessRecords", "Failed to play archive record", 500, "Internal Server Error");
            return;
        }
    }
    Fail("ProcessRecords", "Record not found", 404, ("no record at " + std::to_string(time_)).c_str());
}

void ArchivePreviewHandler::PostNextFrameReady() {
    std::lock_guard<std::mutex> l(answerMutex_);
    if (PlaybackCancelled() || answered_)
        return;
    std::shared_ptr<RequestHandler> self = shared_from_this();
    session.PostTask([self]() mutable {
        auto* h = static_cast<ArchivePreviewHandler*>(self.get());
        h->OnNextFrameReady();
        h->ReleaseSelf(std::move(self));
    });
}

void ArchivePreviewHandler::OnNextFrameReady() {
    if (PackArchiveNextFrame() && !ProcessPackedFrame())
        StopPlayRecord();
}

bool ArchivePreviewHandler::OnArchivePlayRecord(ARCHIVE_VIDEO_FRAME& frame) {
    if (frame.videoSize == 0)
        return true;
    if (frame.videoSize < 0) {
        Fail("OnArchivePlayRecord", "Video data not found", 500, "Internal Server Error");
        return false;
    }
    if (frame.videoSize >= 1398102) {
        Fail("OnArchivePlayRecord", "Frame too large: " + std::to_string(frame.videoSize), 500,
             "Internal Server Error");
        return false;
    }
    std::lock_guard<std::mutex> l(answerMutex_);
    if (PlaybackCancelled() || answered_)
        return false;
    answered_ = true;
    slot_.Release();
    response->set(http::field::pragma, "no-cache");
    response->set(http::field::cache_control, "max-age=1, s-maxage=1, no-cache, no-store, must-revalidate");
    response->set(http::field::content_type, "image/jpeg");
    response->set(http::field::accept_ranges, "bytes");
    response->body().assign(reinterpret_cast<const char*>(frame.video), size_t(frame.videoSize));
    response->prepare_payload();
    session.Send(response, {});
    return false;
}

// A record that ends before any picture still gets an answer.
bool ArchivePreviewHandler::OnArchivePlayRecordEnd() {
    Fail("OnArchivePlayRecordEnd", "no picture in the record", 500, "Internal Server Error");
    return false;
}

}  // namespace cc_http_backend
