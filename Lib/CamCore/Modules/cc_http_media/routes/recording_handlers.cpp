// Recording routes of the HTTP API.
#include "cc_http_media/recording_handlers.h"

#include <algorithm>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include <cc_jsoncmd/json_cmd.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

#include "media_log.h"
#include "optional_argument.h"

namespace http = boost::beast::http;

namespace cc_http_backend {

namespace {

const size_t kMaxRememberedIds = 4096;

void NeedRecording(const MediaHooks& hooks) {
    if (!hooks.eventRecord || !hooks.eventRecordRemove)
        throw http_backend::HttpException(http::status::service_unavailable, "Archive recording is not available.");
}

// A recording of a camera that no archive records would be accepted and
// written nowhere: refused instead.
void NeedArchive(const MediaHooks& hooks, int camera) {
    if (hooks.archiveHasCamera && !hooks.archiveHasCamera(utils::RequestedCameraStream(camera)))
        throw http_backend::HttpException(http::status::conflict,
                                          "camera " + std::to_string(camera) + " has no archive to record into");
}

// "duration" in ms: refused when negative or unreadable (required) or taken
// as 0 (optional); capped at the longest recording the settings allow. 0
// (no end of its own) also gets that cap, so no recording by HTTP is endless.
uint32_t Duration(const RequestQuery& query, const MediaHooks& hooks, bool required) {
    const long long ms =
        required ? query.GetValue<long long>("duration") : OptionalArgument(query, "duration", 0LL);
    if (ms < 0)
        throw http_backend::HttpException(http::status::bad_request, "Invalid value for argument 'duration'.");
    const uint32_t cap = hooks.maxRecordDurationMs;
    if (cap != 0 && (ms == 0 || uint64_t(ms) > cap))
        return cap;
    return uint32_t(std::min<long long>(ms, UINT32_MAX));
}

std::string Compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v) + "\n";
}

void SendJson(http_backend::HttpSession& session, const std::shared_ptr<http_backend::Response>& response,
              const Json::Value& reply) {
    response->set(http::field::content_type, "application/json");
    response->body() = Compact(reply);
    response->prepare_payload();
    session.Send(response, {});
}

const char* const kRecordMsgType = "orv.archive.record";

cc_msg::StreamMeta CameraMeta(int camera) {
    return cc_msg::StreamMeta(utils::CameraStreamId(utils::EntityId(camera)), boost::none, false);
}

// The cloud-format message of a recording: type "orv.archive.record.<subtype>.s#<camera>".
std::string RecordMessageType(const std::string& subtype, int camera) {
    return cc_msg::MakeTypeWithStreamLegacy(kRecordMsgType, subtype, CameraMeta(camera));
}

Json::Value RecordMessageData(const std::string& subtype, int camera, const std::string& recordId,
                              const Json::Value& body) {
    return cc_msg::MakeCloudFmtMsgData(kRecordMsgType, subtype, CameraMeta(camera), boost::none, recordId, body);
}

}  // namespace

RecordIds& RecordIds::Instance() {
    static RecordIds ids;
    return ids;
}

std::string RecordIds::Issue(int camera) {
    static std::mutex generatorMutex;
    static boost::uuids::random_generator generator;
    std::string id;
    {
        std::lock_guard<std::mutex> l(generatorMutex);
        id = boost::uuids::to_string(generator());
    }
    std::lock_guard<std::mutex> l(mutex_);
    ids_.emplace_back(camera, id);
    if (ids_.size() > kMaxRememberedIds)
        ids_.pop_front();
    return id;
}

bool RecordIds::Known(int camera, const std::string& id) const {
    std::lock_guard<std::mutex> l(mutex_);
    return std::find(ids_.begin(), ids_.end(), std::make_pair(camera, id)) != ids_.end();
}

void RecordIds::Forget(int camera, const std::string& id) {
    std::lock_guard<std::mutex> l(mutex_);
    ids_.erase(std::remove(ids_.begin(), ids_.end(), std::make_pair(camera, id)), ids_.end());
}

ArchiveRecordingHandlerBase::ArchiveRecordingHandlerBase(http_backend::HttpSession& s, MediaBusPtr b,
                                                         std::shared_ptr<const MediaHooks> h)
    : RequestHandler(s), bus(std::move(b)), hooks(h ? std::move(h) : std::make_shared<MediaHooks>()) {}

bool ArchiveRecordingHandlerBase::IsSupportedHttpMethod(http::verb method) const { return method == http::verb::post; }

void ArchiveRecordingHandlerBase::HandleRequest() {
    const http_backend::Request& request = session.GetRequest();
    Json::Value body;
    if (!request.body().empty()) {
        auto it = request.find(http::field::content_type);
        std::string type = it == request.end() ? std::string() : std::string(it->value());
        type = boost::algorithm::to_lower_copy(type.substr(0, type.find(';')));
        type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
        if (type != "application/json")
            throw http_backend::HttpException(http::status::unsupported_media_type,
                                              "The request body must be application/json.");
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        std::string errors;
        const char* begin = request.body().data();
        if (!reader->parse(begin, begin + request.body().size(), &body, &errors)) {
            MEDIA_LOG(Error, "HandleRequest") << "failed to parse request body: " << errors;
            throw http_backend::HttpException(http::status::bad_request, "The request body is not valid JSON.");
        }
    }
    const RequestQuery query(request);
    Json::Value reply;
    ProcessData(query, body, reply);
    SendJson(session, response, reply);
}

void ArchiveRecordingHandlerBase::Post(const std::string& subtype, int camera, const std::string& recordId,
                                       const Json::Value& body) {
    const std::string type = RecordMessageType(subtype, camera);
    if (!bus || !bus->Post(type, RecordMessageData(subtype, camera, recordId, body)))
        MEDIA_LOG(Error, "ProcessData") << "Failed to post message: " << type;
}

void ArchiveRecordingStartHandler::ProcessData(const RequestQuery& query, const Json::Value& body,
                                               Json::Value& reply) {
    const int camera = query.GetValue<int>("camera");
    const uint32_t duration = Duration(query, *hooks, false);
    NeedRecording(*hooks);
    NeedArchive(*hooks, camera);
    const std::string id = RecordIds::Instance().Issue(camera);
    hooks->eventRecord("archive_record#" + id, utils::StreamId::FromInt(camera), duration,
                       RecordMessageType("commit", camera), RecordMessageData("commit", camera, id, Json::Value()));
    Post("start", camera, id, body);
    reply = Json::Value(Json::objectValue);
    reply["record_id"] = id;
}

void ArchiveRecordingCommitHandler::ProcessData(const RequestQuery& query, const Json::Value& body, Json::Value&) {
    const int camera = query.GetValue<int>("camera");
    const std::string id = query.GetValue<std::string>("recordId");
    if (!RecordIds::Instance().Known(camera, id))
        throw http_backend::HttpException(http::status::not_found, "Unknown record id.");
    NeedRecording(*hooks);
    hooks->eventRecordRemove("archive_record#" + id, utils::StreamId::FromInt(camera));
    RecordIds::Instance().Forget(camera, id);
    Post("commit", camera, id, body);
}

void ArchiveRecordingMetaAddHandler::ProcessData(const RequestQuery& query, const Json::Value& body, Json::Value&) {
    const int camera = query.GetValue<int>("camera");
    const std::string id = query.GetValue<std::string>("recordId");
    if (!RecordIds::Instance().Known(camera, id))
        throw http_backend::HttpException(http::status::not_found, "Unknown record id.");
    Post("meta_add", camera, id, body);
}

ArchiveStartRecordingCmdHandler::ArchiveStartRecordingCmdHandler(http_backend::HttpSession& s,
                                                                 std::shared_ptr<const MediaHooks> h)
    : RequestHandler(s), hooks_(h ? std::move(h) : std::make_shared<MediaHooks>()) {}

// Starting a recording changes state: POST, never GET.
bool ArchiveStartRecordingCmdHandler::IsSupportedHttpMethod(http::verb method) const {
    return method == http::verb::post;
}

void ArchiveStartRecordingCmdHandler::HandleRequest() {
    const RequestQuery query(session.GetRequest());
    const int camera = query.GetValue<int>("camera");
    const uint32_t duration = Duration(query, *hooks_, true);
    NeedRecording(*hooks_);
    NeedArchive(*hooks_, camera);
    hooks_->eventRecord("streamer_processor#start_recording", utils::StreamId::FromInt(camera), duration,
                        std::string(), Json::Value());
    const int64_t pre = hooks_->preRecordTimeMs ? hooks_->preRecordTimeMs() : 4000;
    SendJson(session, response, Json::Value(Json::Int64(utils::GetLocalTimeInMs() - pre)));
}

}  // namespace cc_http_backend
