#include "cc_http/vca_config.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <json/reader.h>
#include <utils/async_task.h>
#include <utils/entity_id.h>
#include <utils/json_persistent_storage.h>
#include <utils/json_utils.h>

#include "camera_entry.h"
#include "cc_http/handlers.h"
#include "cc_http/request_query.h"
#include "log.h"

namespace cc_http_backend {

namespace http = boost::beast::http;

namespace {

// The module of "/vca/<module>/config"; empty when the path has none.
std::string VcaModuleOf(const std::string& target, std::string* stripped) {
    std::string path = target.substr(0, target.find('?'));
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty()) parts.push_back(part);
    stripped->clear();
    for (size_t i = 0; i < parts.size(); ++i) *stripped += (i ? "/" : "") + parts[i];
    if (parts.size() > 2 && parts[2] == "config") return parts[1];
    return std::string();
}

std::string StreamText(const utils::StreamId& s) {
    std::ostringstream o;
    o << s;
    return o.str();
}

}  // namespace

Json::Value ReadVcaConfigBody(const std::string& body, const std::string& contentType) {
    std::string text;
    try {
        text = utils::ConvertContentToJson(
            body, contentType.empty() ? "application/x-www-form-urlencoded" : contentType.c_str());
    } catch (const std::exception& e) {
        throw http_backend::HttpException(http::status::bad_request,
                                          std::string("failed to parse request body: ") + e.what());
    }
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (!parsed)
        throw http_backend::HttpException(http::status::bad_request, "failed to parse request body: " +
                                                                         (errors.empty() ? std::string("empty") : errors));
    if (!value.isObject())
        throw http_backend::HttpException(http::status::bad_request, "the settings must be a JSON object");
    return value;
}

VCAConfigHandler::VCAConfigHandler(http_backend::HttpSession& session, std::shared_ptr<const CoreHooks> hooks)
    : RequestHandler(session), hooks_(std::move(hooks)) {}

VCAConfigHandler::~VCAConfigHandler() {
    if (task_) task_->Wait();
}

bool VCAConfigHandler::IsSupportedHttpMethod(http::verb method) const {
    return method == http::verb::get || method == http::verb::post || method == http::verb::put;
}

void VCAConfigHandler::HandleRequest() {
    std::string stripped;
    module_ = VcaModuleOf(target, &stripped);
    if (module_.empty())
        throw http_backend::HttpException(http::status::not_found,
                                          "The resource '/" + stripped + "' was not found.");
    const RequestQuery query(session.GetRequest());
    std::string cameraText;
    if (query.arguments.Value("camera", &cameraText, false)) {
        try {
            camera_ = query.GetValue<int>("camera");
        } catch (const http_backend::HttpException&) {
            camera_ = -1;
        }
    }
    if (camera_ != -1 && hooks_->knowsCamera && !hooks_->knowsCamera(utils::RequestedCameraStream(camera_)))
        throw http_backend::HttpException(http::status::not_found, "camera " + cameraText + " not found");
    const AnalyticsHooks& h = hooks_->analytics;
    if (!h.getGlobalSettings || !h.getStreamSettings || !h.resetStreamSettings)
        throw std::runtime_error("failed to get AnalyticsProcessorManager");
    const http_backend::Request& req = session.GetRequest();
    if (req.method() == http::verb::get) {
        const Json::Value result = camera_ == -1 ? h.getGlobalSettings(module_)
                                                 : h.getStreamSettings(module_, utils::StreamId::FromInt(camera_));
        response->set(http::field::content_type, "application/json");
        response->body() = WriteCompactJson(result);
        session.Send(response, {});
        return;
    }
    // A body that is not a JSON object changes nothing.
    const std::string contentType(req[http::field::content_type]);
    try {
        body_ = ReadVcaConfigBody(req.body(), contentType);
    } catch (const http_backend::HttpException& e) {
        API_LOG_S(Error, sessionName, "HandleRequest") << "/vca/" << module_ << "/config: " << e.what();
        throw;
    }
    merge_ = req.method() == http::verb::post;
    auto box = std::make_shared<std::shared_ptr<VCAConfigHandler>>(
        std::static_pointer_cast<VCAConfigHandler>(shared_from_this()));
    task_ = utils::InvokeAsyncTask([box] {
        std::shared_ptr<VCAConfigHandler> self = std::move(*box);
        if (!self) return;
        self->Apply();
        self->ReleaseSelf(std::move(self));
    });
}

void VCAConfigHandler::Apply() {
    const utils::StreamId stream = utils::StreamId::FromInt(camera_);
    try {
        const AnalyticsHooks& h = hooks_->analytics;
        utils::JsonPersistentStorage* storage = h.configStorage ? h.configStorage() : nullptr;
        if (!storage) throw std::runtime_error("failed to get the config storage instance");
        utils::JsonPersistentStorage::Lock lock(storage);
        if (!lock.Update()) throw std::runtime_error("failed to update the config storage");
        Json::Value* camera = FindCameraEntry(lock.GetRoot(), stream);
        if (!camera)
            throw http_backend::HttpException(http::status::bad_request,
                                              "failed to get settings for camera: " + StreamText(stream));
        if (!(*camera)["analytics"].isObject()) (*camera)["analytics"] = Json::Value(Json::objectValue);
        Json::Value& target = (*camera)["analytics"][module_];
        Json::Value result;
        if (merge_) {
            result = target;
            if (!result.isObject()) result = Json::Value(Json::objectValue);
            utils::MergeJson(result, body_);
        } else {
            result = body_;
        }
        API_LOG_S(Trace, sessionName, "HandleRequest")
            << stream << (merge_ ? ", merging:\n" : ", replacing:\n") << target.toStyledString() << "with:\n"
            << body_.toStyledString();
        API_LOG_S(Trace, sessionName, "HandleRequest") << stream << ", applying:\n" << result.toStyledString();
        // A processor refuses settings it cannot run with.
        if (!h.resetStreamSettings(module_, stream, result))
            throw http_backend::HttpException(http::status::bad_request,
                                              "the " + module_ + " processor of " + StreamText(stream) +
                                                  " refused the new settings");
        target = result;
        if (!lock.Sync()) throw std::runtime_error("failed to sync the config storage settings");
        response->set(http::field::content_type, "application/json");
        response->body() = WriteCompactJson(result);
    } catch (const http_backend::HttpException& e) {
        API_LOG_S(Warning, sessionName, "HandleRequest") << "/vca/" << module_ << "/config, " << stream
                                                         << ": refused: " << e.what();
        SetErrorResponse(e.status, e.what());
    } catch (const std::exception& e) {
        API_LOG_S(Error, sessionName, "HandleRequest") << "/vca/" << module_ << "/config, " << stream << ": "
                                                       << e.what();
        SetErrorResponse(http::status::internal_server_error, "An unexpected error occurred.");
    }
    SendResponse();
}

}  // namespace cc_http_backend
