// Archive days and records list handlers.
#include "cc_http_media/archive_list_handlers.h"

#include <cc_http/request_query.h>

#include "cc_http_media/request_arguments.h"
#include "media_log.h"
#include "optional_argument.h"

namespace http = boost::beast::http;

namespace cc_http_backend {

namespace {

// A camera that no archive records has nothing listed: an empty list, not
// a failed search.
bool NotRecorded(const MediaHooks& hooks, const utils::StreamId& camera) {
    return hooks.archiveHasCamera && !hooks.archiveHasCamera(camera);
}

// A stream the server does not record has no records either: never
// another stream's.
bool NotRecordedAt(const MediaHooks& hooks, const utils::StreamId& camera, int quality) {
    return !ArchiveQualityRecorded(hooks.recordedQualities ? hooks.recordedQualities(camera) : 0, quality);
}

}  // namespace

ArchiveSearchHandlerBase::ArchiveSearchHandlerBase(http_backend::HttpSession& s, std::shared_ptr<const MediaHooks> h)
    : RequestHandler(s), hooks(h ? std::move(h) : std::make_shared<MediaHooks>()) {}

ArchiveSearchHandlerBase::~ArchiveSearchHandlerBase() {
    if (task)
        task->Stop();
}

void ArchiveSearchHandlerBase::OnCancelled() {
    RequestHandler::OnCancelled();
    std::shared_ptr<ArchiveSearch> search;
    {
        std::lock_guard<std::recursive_mutex> l(lock);
        cancelled = true;
        search = task;
    }
    // Outside the lock: stopping may wait for a callback that takes it.
    if (search)
        search->Stop();
}

void ArchiveSearchHandlerBase::Answer(const Json::Value& value) {
    std::lock_guard<std::recursive_mutex> l(lock);
    if (cancelled || answered)
        return;
    answered = true;
    SetJsonResponse(value);
    SendResponse();
}

void ArchiveSearchHandlerBase::ProcessError(int code, const std::string& text) {
    std::lock_guard<std::recursive_mutex> l(lock);
    if (cancelled || answered)
        return;
    answered = true;
    MEDIA_LOG(Error, "ProcessError") << "code: " << code << "; message: " << text;
    SetErrorResponse(http::status::internal_server_error, "Internal Server Error");
    SendResponse();
}

void ArchiveDaysHandler::HandleRequest() {
    const RequestQuery query(session.GetRequest());
    const utils::StreamId camera = CameraArgument(query);
    const int64_t begin = ArchiveRequestTime(query, "startTime");
    const int64_t end = ArchiveRequestTime(query, "endTime");
    CheckArchiveRange(begin, end, "startTime", "endTime");
    const int quality = ArchiveQualityIndex(query);
    if (NotRecorded(*hooks, camera) || NotRecordedAt(*hooks, camera, quality))
        return Answer(Json::Value(Json::arrayValue));
    std::weak_ptr<RequestHandler> weak = weak_from_this();
    std::lock_guard<std::recursive_mutex> l(lock);
    if (hooks->findRecordDays)
        task = hooks->findRecordDays(
            camera, quality, begin, end,
            Guarded<ArchiveDaysHandler>(weak, [](ArchiveDaysHandler* h, const std::vector<ArchiveDay>& d) { h->ProcessRecords(d); }),
            Guarded<ArchiveDaysHandler>(weak, [](ArchiveDaysHandler* h, int code, const std::string& text) { h->ProcessError(code, text); }));
    if (!task)
        throw std::runtime_error("Failed to get the list of records");
}

void ArchiveDaysHandler::ProcessRecords(const std::vector<ArchiveDay>& days) {
    Json::Value out(Json::arrayValue);
    for (const ArchiveDay& d : days) {
        Json::Value v;
        v["date"] = Json::Int64(d.dayTime / 1000);
        v["recordsCount"] = Json::UInt(d.recordCount);
        out.append(v);
    }
    Answer(out);
}

void ArchiveListHandler::HandleRequest() {
    const RequestQuery query(session.GetRequest());
    const utils::StreamId camera = CameraArgument(query);
    const int64_t begin = ArchiveRequestTime(query, "startTime");
    const int64_t end = ArchiveRequestTime(query, "endTime");
    CheckArchiveRange(begin, end, "startTime", "endTime");
    const int quality = ArchiveQualityIndex(query);
    const unsigned char x2 = OptionalArgument<unsigned char>(query, "x2", 0),
                        y2 = OptionalArgument<unsigned char>(query, "y2", 0);
    // The archive has no search by motion zones: one clear answer instead of
    // an error callback and a second, unexpected one.
    if (x2 != 0 && y2 != 0)
        throw http_backend::HttpException(http::status::not_implemented, "Search by zones is not implemented.");
    if (NotRecorded(*hooks, camera) || NotRecordedAt(*hooks, camera, quality))
        return Answer(Json::Value(Json::arrayValue));
    std::weak_ptr<RequestHandler> weak = weak_from_this();
    std::lock_guard<std::recursive_mutex> l(lock);
    if (hooks->findRecordByTime)
        task = hooks->findRecordByTime(
            camera, quality, begin, end,
            Guarded<ArchiveListHandler>(weak, [](ArchiveListHandler* h, const std::vector<ArchiveRecord>& r) { h->ProcessRecords(r); }),
            Guarded<ArchiveListHandler>(weak, [](ArchiveListHandler* h, int code, const std::string& text) { h->ProcessError(code, text); }));
    if (!task)
        throw std::runtime_error("Failed to get the list of records");
}

void ArchiveListHandler::ProcessRecords(const std::vector<ArchiveRecord>& records) {
    Json::Value out(Json::arrayValue);
    for (const ArchiveRecord& r : records) {
        Json::Value v;
        v["startId"] = Json::Int64(r.startId);
        v["endId"] = Json::Int64(r.endId);
        v["startTime"] = Json::Int64(r.startTime);
        v["duration"] = Json::UInt(uint32_t(r.endTime) - uint32_t(r.startTime));
        out.append(v);
    }
    Answer(out);
}

}  // namespace cc_http_backend
